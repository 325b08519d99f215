#!/usr/bin/env python3
"""Writes the starting inputs of every fuzz target into OUT/<target>/.

Made here: boot sectors and first sectors of volumes made by mkfs.fat (FAT12, 16, 32; several
sector and cluster sizes), mkfs.exfat and mkntfs, exFAT folders built entry set by entry set, small disk images with MBR and GPT partition tables,
small JPEGs in the shapes cameras write (baseline, progressive, restart markers, grey, CMYK,
an EXIF thumbnail), small Motion-JPEG AVI films, and small films and HEIF pictures (ISO
boxes), PNGs and camera RAWs (TIFF directories, a CIFF heap, a RAF header) in the shapes
their makers write and in hostile ones, laid out on cluster boundaries as a card holds them;
for the decoders, small PNGs of every colour type, depth and interlacing, and small HEIC and
AVIF pictures (ImageMagick through libheif), whole and damaged. Taken as they are when present: the real pictures and films of the shared
test corpus (../shared/corpus from the repository root). Those are only fuzzing seeds; they
never go into the repository (see merge-corpus.py).

Usage: make-seeds.py OUT
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SHARED = os.path.join(ROOT, "..", "shared", "corpus")
TARGETS = ["fat_boot", "fat_tree", "exfat_boot", "exfat_tree", "ntfs_boot", "ntfs_mft", "image_partitions", "jpeg_scan",
           "riff_scan", "picture_decode", "iso_scan", "png_scan", "raw_scan", "png_decode", "heif_decode"]


def run(*argv, **kw):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def empty_image(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def head(path, n):
    with open(path, "rb") as f:
        return f.read(n)


def write(out, target, name, data):
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def fat_seeds(out, tmp):
    # (name, image bytes, mkfs.fat options)
    shapes = [
        ("fat12_floppy", 1440 * 1024, ["-F", "12"]),
        ("fat12_4k_clusters", 4 << 20, ["-F", "12", "-s", "8"]),
        ("fat16", 32 << 20, ["-F", "16"]),
        ("fat16_2k_sectors", 64 << 20, ["-F", "16", "-S", "2048", "-s", "1"]),
        ("fat16_32k_clusters", 256 << 20, ["-F", "16", "-s", "64"]),
        ("fat32_512_clusters", 40 << 20, ["-F", "32", "-s", "1"]),
        ("fat32_4k_sectors", 300 << 20, ["-F", "32", "-S", "4096", "-s", "1"]),
    ]
    images = {}
    for name, size, opts in shapes:
        img = os.path.join(tmp, name + ".img")
        empty_image(img, size)
        run("mkfs.fat", *opts, "-n", "CAMERA", img)
        images[name] = img
        # The boot sector alone, and the start of the volume up to the first clusters.
        write(out, "fat_boot", name + "_boot", head(img, 512))
        write(out, "fat_boot", name + "_start", head(img, 48 * 1024))
    return images


def fat_tree_seeds(out):
    """Inputs of fat_tree: a byte choosing 1 or 2 sectors a cluster, the FAT12 table sector,
    the root folder sector (16 entries) and the data clusters, as fuzz_fat_tree.cpp lays
    them behind its boot sector."""
    def entry(name, attr, cluster, size=0):
        return name.encode("latin-1") + bytes([attr, 0, 0]) + struct.pack("<HHHHHHHI", 0x6000, 0x4EE4, 0x4EE4, 0,
                                                                          0x6000, 0x4EE4, cluster, size)

    def checksum(name):
        s = 0
        for b in name.encode("latin-1"):
            s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
        return s

    def long_name(text, short, deleted=False):
        units = [ord(c) for c in text] + [0]
        units += [0xFFFF] * (-len(units) % 13)
        parts = [units[i:i + 13] for i in range(0, len(units), 13)]
        out = b""
        for n in range(len(parts), 0, -1):
            u = parts[n - 1]
            seq = 0xE5 if deleted else n | (0x40 if n == len(parts) else 0)
            out += (bytes([seq]) + struct.pack("<5H", *u[0:5]) + bytes([0x0F, 0, checksum(short)]) +
                    struct.pack("<6H", *u[5:11]) + b"\0\0" + struct.pack("<2H", *u[11:13]))
        return out

    def fat12(links):
        table = bytearray(512)
        table[0:3] = b"\xF8\xFF\xFF"
        for c, v in links.items():
            at = c + c // 2
            word = table[at] | table[at + 1] << 8
            word = (word & 0x000F) | (v << 4) if c & 1 else (word & 0xF000) | v
            table[at:at + 2] = struct.pack("<H", word)
        return bytes(table)

    def sector(*entries):
        data = b"".join(entries)
        return data + bytes(-len(data) % 512)

    def folder(cluster, parent, *entries):
        return sector(entry(".          ", 0x10, cluster), entry("..         ", 0x10, parent), *entries)

    end = 0xFFF
    short = "ETEAZU~1JPG"
    # A tree: long and short names, a folder with a file whose chain jumps, a deleted file.
    root = sector(entry("CAMERA     ", 0x08, 0), entry("DCIM       ", 0x10, 2),
                  long_name("Été à Zürich.jpg", short) + entry(short, 0x20, 4, 700),
                  long_name("gone long.jpg", "GONELO~1JPG", True) + entry("\xe5ONELO~1JPG", 0x20, 7, 300))
    tree = (fat12({2: end, 3: end, 4: 6, 6: end, 5: end}) + root + folder(2, 0, entry("100CANON   ", 0x10, 3)) +
            folder(3, 2, entry("IMG_0001JPG", 0x20, 5, 400)) + bytes(512) * 4)
    write(out, "fat_tree", "tree", b"\0" + tree)
    # Chains and folders that loop, a folder naming itself, an absurd size.
    hostile_root = sector(entry("LOOP    JPG", 0x20, 2, 5000), entry("HUGE    JPG", 0x20, 3, 0xFFFFFFFF),
                          entry("DIR        ", 0x10, 4))
    hostile = (fat12({2: 2, 3: end, 4: 5, 5: 4}) + hostile_root +
               bytes(1024) + folder(4, 0, entry("SELF       ", 0x10, 4), entry("A       JPG", 0x20, 2, 10)) +
               sector(*[entry("B       JPG", 0x20, 0, 0)] * 16))
    write(out, "fat_tree", "hostile", b"\0" + hostile)
    # A quick-formatted card: empty table and root, a lost folder two clusters of 1 KiB long.
    lost = bytes(1024) + folder(2, 0, *[entry("A       JPG", 0x20, 9, 100)] * 30) + sector(
        entry("LAST    JPG", 0x20, 10, 3000)) + folder(4, 2, entry("SUB        ", 0x10, 6)) + bytes(2048)
    write(out, "fat_tree", "lost_folder", b"\1" + lost)


def exfat_seeds(out, tmp):
    """The start of volumes made by mkfs.exfat, as exfat_boot takes them: the boot regions,
    FAT and first clusters fit in the first 64 KiB when the FAT is aligned to 4 KiB only."""
    if shutil.which("mkfs.exfat") is None:
        print("note: no mkfs.exfat; no exfat_boot seeds", file=sys.stderr)
        return
    for name, size, opts in [("exfat_4k", 8 << 20, ["-c", "4K", "-b", "4K"]),
                             ("exfat_512", 4 << 20, ["-c", "512", "-b", "4K"]),
                             ("exfat_default", 64 << 20, [])]:
        img = os.path.join(tmp, name + ".img")
        empty_image(img, size)
        run("mkfs.exfat", *opts, "-L", "CAMERA", img)
        write(out, "exfat_boot", name + "_start", head(img, 64 * 1024))


def exfat_tree_seeds(out):
    """Inputs of exfat_tree: a byte choosing 512- or 1024-byte clusters, the first FAT
    sector, then the cluster heap from cluster 2 (the bitmap) and 3 (the root folder) on, as
    fuzz_exfat_tree.cpp lays them behind its boot regions."""
    cluster = 512

    def checksum(data):
        s = 0
        for i, b in enumerate(data):
            if i in (2, 3):
                continue
            if i % 32 == 0:
                b |= 0x80
            s = ((0x8000 if s & 1 else 0) + (s >> 1) + b) & 0xFFFF
        return s

    def file_set(name, first, length, no_fat_chain=True, directory=False, deleted=False):
        units = [ord(c) for c in name]
        names = (len(units) + 14) // 15
        stamp = 0x5A8F6C21
        e = bytearray(struct.pack("<BBHHH", 0x85, 1 + names, 0, 0x10 if directory else 0x20, 0) +
                      struct.pack("<III", stamp, stamp, stamp) + bytes([0, 0, 0x88, 0x88, 0x88]) + bytes(7))
        e += struct.pack("<BBBBHHQIIQ", 0xC0, 1 | (2 if no_fat_chain else 0), 0, len(units), 0, 0, length, 0,
                         first, length)
        for i in range(names):
            part = units[15 * i:15 * i + 15]
            part += [0] * (15 - len(part))
            e += bytes([0xC1, 0]) + struct.pack("<15H", *part)
        struct.pack_into("<H", e, 2, checksum(e))
        if deleted:
            for at in range(0, len(e), 32):
                e[at] &= 0x7F
        return bytes(e)

    def fat(links):
        table = bytearray(512)
        struct.pack_into("<II", table, 0, 0xFFFFFFF8, 0xFFFFFFFF)
        for c, v in links.items():
            struct.pack_into("<I", table, 4 * c, v)
        return bytes(table)

    def chain(*clusters):
        return {c: (clusters[i + 1] if i + 1 < len(clusters) else 0xFFFFFFFF) for i, c in enumerate(clusters)}

    def bitmap(used, count):
        bits = bytearray(cluster)
        for c in used:
            bits[(c - 2) // 8] |= 1 << ((c - 2) % 8)
        return bytes(bits), struct.pack("<BB18xIQ", 0x81, 0, 2, (count + 7) // 8)

    def heap(clusters):
        """`clusters`: {cluster: bytes}, from cluster 2 on."""
        last = max(clusters)
        return b"".join(clusters.get(c, b"").ljust(cluster, b"\0") for c in range(2, last + 1))

    count = 32
    # A tree: a file in one piece, one along its FAT chain, a folder holding a long
    # non-ASCII name, a deleted file of each kind, a deleted folder with a deleted file.
    bits, bitmap_entry = bitmap([2, 3, 5, 6, 7, 10, 11, 14, 15], count)
    root = (bitmap_entry + file_set("IMG_0001.JPG", 6, 1000) + file_set("frag.jpg", 10, 1500, False) +
            file_set("DCIM", 5, 512, directory=True) + file_set("gone.jpg", 16, 700, deleted=True) +
            file_set("old", 20, 512, False, True, True))
    dcim = file_set("Été à Zürich — 東京, ein langer Name.jpg", 15, 300)
    old = file_set("inner.jpg", 21, 100, deleted=True) + file_set("chained gone.jpg", 22, 1200, False, deleted=True)
    tree = fat({**chain(2), **chain(3), **chain(10, 11, 14)}) + heap({2: bits, 3: root, 5: dcim, 20: old, 33: b""})
    write(out, "exfat_tree", "tree", b"\0" + tree)
    # Chains and folders that loop, clusters off the heap, sizes of 2^64-1, a bad checksum, a
    # folder naming itself; a root of two clusters.
    bad = bytearray(file_set("bad.jpg", 6, 100))
    bad[40] ^= 1
    bits, bitmap_entry = bitmap([2, 3, 4], count)
    root = (bitmap_entry + file_set("LOOP.JPG", 6, 5000, False) + file_set("OFF.JPG", 9999, 100) +
            file_set("HUGE.JPG", 8, 0xFFFFFFFFFFFFFFFF) + file_set("HUGECHAIN.JPG", 8, 0xFFFFFFFFFFFFFFFF, False) +
            bytes(bad) + file_set("SELF", 12, 0xFFFFFFFFFFFFFFFF, False, True))
    self_folder = file_set("SELF", 12, 512, directory=True) + file_set("UP", 3, 512, False, True)
    hostile = fat({**chain(2), **chain(3, 4), 6: 7, 7: 6, 12: 12}) + heap({2: bits, 3: root, 12: self_folder, 33: b""})
    write(out, "exfat_tree", "hostile", b"\0" + hostile)
    # A quick-formatted card: a root with its bitmap only, and a lost folder two 1 KiB
    # clusters long whose sets run from one cluster into the next.
    cluster = 1024
    bits, bitmap_entry = bitmap([2, 3], count)
    sets = b"".join(file_set("IMG_%04d.JPG" % i, 20 + i, 2000) for i in range(14))
    lost = heap({2: bits, 3: bitmap_entry, 8: sets[:1024], 9: sets[1024:], 34: b""})
    write(out, "exfat_tree", "lost_folder", b"\1" + fat({**chain(2), **chain(3)}) + lost)


def ntfs_seeds(out, tmp):
    images = {}
    for name, size, cluster in [("ntfs_512", 8 << 20, 512), ("ntfs_4k", 16 << 20, 4096),
                                ("ntfs_64k", 64 << 20, 65536)]:
        img = os.path.join(tmp, name + ".img")
        empty_image(img, size)
        run("mkntfs", "-F", "-f", "-q", "-c", str(cluster), "-L", "CAMERA", img)
        images[name] = img
        write(out, "ntfs_boot", name + "_boot", head(img, 512))
        write(out, "ntfs_boot", name + "_start", head(img, 16 * 1024))
    return images


def mft_seeds(out, tmp):
    """MFT records 1 onwards of real volumes, as fuzz_ntfs_mft takes them: one byte of options
    (1: keep the records' fixups as they are), then the records."""
    for name, files in [("fresh", []), ("with_files", ["IMG_0001.JPG", "Été à Zürich.jpg", "small.jpg"])]:
        img = os.path.join(tmp, "mft_" + name + ".img")
        empty_image(img, 8 << 20)
        run("mkntfs", "-F", "-f", "-q", "-c", "1024", "-L", "CAMERA", img)
        for i, f in enumerate(files):
            src = os.path.join(tmp, "file%d" % i)
            with open(src, "wb") as fh:
                fh.write(bytes((i * 7 + j) & 0xFF for j in range(300 if f == "small.jpg" else 5000 * (i + 1))))
            run("ntfscp", "-f", img, src, f)
        boot = head(img, 512)
        mft_lcn = struct.unpack_from("<Q", boot, 0x30)[0]
        with open(img, "rb") as f:
            f.seek(mft_lcn * 1024 + 1024)
            records = f.read(90 * 1024)
        write(out, "ntfs_mft", "mkntfs_" + name, b"\x01" + records)
        write(out, "ntfs_mft", "mkntfs_" + name + "_resealed", b"\x00" + records)


def compact_ntfs(img, cluster):
    """The boot sector and the first MFT records of an NTFS image, moved close together
    (the MFT's cluster number rewritten) so that a prober recognises a volume of 12 KiB."""
    boot = bytearray(head(img, 512))
    mft_lcn = struct.unpack_from("<Q", boot, 0x30)[0]
    with open(img, "rb") as f:
        f.seek(mft_lcn * cluster)
        records = f.read(8 * 1024)
    at = 4096
    struct.pack_into("<Q", boot, 0x30, at // cluster)
    return bytes(boot) + bytes(at - 512) + records


def partition_seeds(out, tmp, fat_images, ntfs_images):
    # Small whole volumes (the image is the volume) and small partitioned images whose
    # partitions hold the first sectors of real volumes.
    write(out, "image_partitions", "whole_fat12", head(fat_images["fat12_floppy"], 24 * 1024))
    ntfs = compact_ntfs(ntfs_images["ntfs_512"], 512)
    write(out, "image_partitions", "whole_ntfs", ntfs)
    layouts = [
        ("mbr_fat12", "dos", "start=8, size=120, type=1\n", "fat12_floppy"),
        ("mbr_two", "dos", "start=8, size=56, type=1\nstart=64, size=128, type=7\n", None),
        ("mbr_extended", "dos", "start=8, size=40, type=1\nstart=48, size=80, type=5\nstart=56, size=60, type=6\n",
         None),
        ("gpt_fat", "gpt", "start=40, size=40, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n", "fat12_floppy"),
    ]
    for name, label, table, _ in layouts:
        img = os.path.join(tmp, name + ".img")
        empty_image(img, 192 * 512 + (34 * 512 if label == "gpt" else 0))
        subprocess.run(["sfdisk", "--no-reread", "--no-tell-kernel", "-q", img],
                       input=("label: %s\n" % label + table).encode(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        data = bytearray(head(img, 1 << 20))
        # Put a volume's first sectors at each partition's start.
        starts = [int(line.split("start=")[1].split(",")[0]) for line in table.strip().split("\n")]
        for i, start in enumerate(starts):
            chunk = ntfs[:len(data) - start * 512] if (name == "mbr_two" and i == 1) else head(
                fat_images["fat12_floppy"], 4 * 512)
            at = start * 512
            if "type=5" in table.split("\n")[i]:
                continue  # the extended partition's own sector holds its chain
            data[at:at + len(chunk)] = chunk[:max(0, len(data) - at)]
        write(out, "image_partitions", name, bytes(data))


def jpeg(tmp, name, *opts, size="64x48"):
    path = os.path.join(tmp, name + ".jpg")
    run("convert", "-size", size, "plasma:fractal", "-seed", "3", *opts, path)
    with open(path, "rb") as f:
        return f.read()


def small_jpegs(tmp):
    pics = {
        "baseline": jpeg(tmp, "baseline", "-strip", "-quality", "80"),
        "progressive": jpeg(tmp, "progressive", "-strip", "-interlace", "JPEG"),
        "restart": jpeg(tmp, "restart", "-strip", "-define", "jpeg:restart-interval=1"),
        "grey": jpeg(tmp, "grey", "-strip", "-colorspace", "Gray"),
        "cmyk": jpeg(tmp, "cmyk", "-strip", "-colorspace", "CMYK"),
        "subsampled": jpeg(tmp, "subsampled", "-strip", "-sampling-factor", "2x2", size="80x64"),
        "optimized": jpeg(tmp, "optimized", "-strip", "-define", "jpeg:optimize-coding=true"),
    }
    # An EXIF-like APP1 that holds a JPEG of its own, as camera pictures carry.
    thumb = pics["grey"]
    app1 = b"Exif\0\0II*\0\x08\0\0\0\0\0" + thumb
    base = pics["baseline"]
    pics["exif_thumbnail"] = base[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + base[2:]
    return pics


def pad(data, unit):
    return data + bytes(-len(data) % unit)


def avi(frames, claimed=None):
    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    avih = struct.pack("<14I", 40000, 0, 0, 0x10, len(frames), 0, 1, 0, 64, 48, 0, 0, 0, 0)
    strh = b"vidsMJPG" + struct.pack("<12I", 0, 0, 0, 1, 25, 0, len(frames), 0, 0, 0, 0, 0)
    hdrl = b"hdrl" + chunk(b"avih", avih) + chunk(b"LIST", b"strl" + chunk(b"strh", strh))
    movi = b"movi"
    index = b""
    for f in frames:
        index += b"00dc" + struct.pack("<III", 0x10, len(movi), len(f))
        movi += chunk(b"00dc", f)
    body = b"AVI " + chunk(b"LIST", hdrl) + chunk(b"LIST", movi) + chunk(b"idx1", index)
    size = len(body) if claimed is None else claimed
    return b"RIFF" + struct.pack("<I", size) + body


def scan_seeds(out, pics):
    names = sorted(pics)
    for name in names:
        write(out, "jpeg_scan", name, pad(pics[name], 512))
        write(out, "picture_decode", name, pics[name])
    # Several pictures on consecutive clusters, one cut short by the next, one without its end.
    run_ = b"".join(pad(pics[n], 512) for n in ["baseline", "restart", "progressive"])
    write(out, "jpeg_scan", "three_in_a_row", run_)
    cut = pics["baseline"][: len(pics["baseline"]) // 2]
    write(out, "jpeg_scan", "cut_by_next", pad(cut, 512) + pad(pics["grey"], 512))
    write(out, "jpeg_scan", "no_end", pad(pics["optimized"][:-2], 512) + bytes(2048))
    # Films: a good one, one whose size field claims far more, one whose size field is short,
    # one whose claimed range holds a picture, and frames aligned to cluster starts.
    frames = [pics["baseline"], pics["grey"], pics["restart"]]
    good = avi(frames)
    write(out, "riff_scan", "film", pad(good, 1024))
    write(out, "riff_scan", "film_claims_more", pad(avi(frames, claimed=0x7FFFFFF0), 1024))
    write(out, "riff_scan", "film_claims_less", pad(avi(frames, claimed=200), 1024) + pad(pics["grey"], 1024))
    write(out, "riff_scan", "film_then_picture", pad(good[: len(good) // 2], 1024) + pad(pics["baseline"], 1024))
    write(out, "riff_scan", "film_size_wraps", pad(avi(frames, claimed=0xFFFFFFF8), 1024))
    aligned = bytearray(b"RIFF\0\0\0\0AVI LIST")
    aligned += bytes(1024 - 8 - len(aligned)) + b"00dc" + struct.pack("<I", len(pics["grey"]))
    aligned += pad(pics["grey"], 1024)
    struct.pack_into("<I", aligned, 4, len(aligned) - 8)
    write(out, "riff_scan", "frame_on_cluster_start", bytes(aligned))
    write(out, "riff_scan", "picture_then_film", pad(pics["grey"], 1024) + pad(good, 1024))
    # A longer film in three fragments, random data and a picture between them.
    longer = pad(avi(frames * 4), 1024)
    write(out, "riff_scan", "film_in_fragments", longer[:2048] + bytes((i * 29) % 256 for i in range(1024))
          + longer[2048:5120] + pad(pics["grey"], 1024) + longer[5120:])


def box(kind, payload=b"", size=None):
    return struct.pack(">I", len(payload) + 8 if size is None else size) + kind + payload


def large_box(kind, size, payload=b""):
    return struct.pack(">I", 1) + kind + struct.pack(">Q", size) + payload


def ftyp(major, *compatible):
    return box(b"ftyp", major + bytes(4) + b"".join(compatible))


def movie():
    return box(b"moov", box(b"mvhd", bytes(100)) + box(b"trak", box(b"tkhd", bytes(84))))


def meta():
    return box(b"meta", bytes(4) + box(b"hdlr", bytes(25)) + box(b"iloc", bytes(20)))


def data(n):
    return box(b"mdat", bytes((i * 37 + 11) % 251 for i in range(n)))


def sampled_film(samples, perchunk, moov_last, quick_time=False):
    """An H.264 film whose movie box lays out its samples (NAL units behind 4-byte lengths)."""
    head = b"" if quick_time else ftyp(b"isom", b"isom", b"avc1")
    body, sizes = b"", []
    for i in range(samples):
        n = 60 + (i * 53) % 400
        body += struct.pack(">I", n) + bytes([0x65 if i == 0 else 0x41]) + bytes((i * 7 + k) % 251 for k in range(n - 1))
        sizes.append(n + 4)

    def moov(base):
        offsets, at = [], base
        for i, n in enumerate(sizes):
            if i % perchunk == 0:
                offsets.append(at)
            at += n
        avc1 = box(b"avc1", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HHIIIH", 64, 48, 0x480000,
                                                                                      0x480000, 0, 1)
                   + bytes(32) + struct.pack(">HH", 24, 0xFFFF) + box(b"avcC", bytes([1, 0x42, 0, 0x1E, 0xFF, 0xE0, 0])))
        stbl = box(b"stbl", box(b"stsd", struct.pack(">II", 0, 1) + avc1)
                   + box(b"stsz", struct.pack(">III", 0, 0, len(sizes)) + b"".join(struct.pack(">I", n) for n in sizes))
                   + box(b"stsc", struct.pack(">IIIII", 0, 1, 1, perchunk, 1))
                   + box(b"stco", struct.pack(">II", 0, len(offsets)) + b"".join(struct.pack(">I", o) for o in offsets)))
        hdlr = box(b"hdlr", bytes(8) + b"vide" + bytes(13))
        return box(b"moov", box(b"mvhd", bytes(100)) + box(b"trak", box(b"tkhd", bytes(84))
                                                           + box(b"mdia", hdlr + box(b"minf", stbl))))
    if moov_last:
        return head + box(b"mdat", body) + moov(len(head) + 8)
    size = len(moov(0))
    return head + moov(len(head) + size + 8) + box(b"mdat", body)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width=16, height=8, extra=b""):
    rows = b"".join(b"\0" + bytes((x * 7 + y * 13) % 256 for x in range(width * 3)) for y in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(rows))
            + png_chunk(b"IEND", b""))


def tiff(little, entries_at, size, mark=None, first=8, put=()):
    """A TIFF of `size` bytes: entries_at maps an offset to (entries, next); put holds (offset, bytes)."""
    e = "<" if little else ">"
    out = bytearray(size)
    out[0:4] = mark or (b"II*\0" if little else b"MM\0*")
    struct.pack_into(e + "I", out, 4, first)
    for at, (entries, nxt) in entries_at.items():
        ifd = struct.pack(e + "H", len(entries))
        for tag, kind, count, value in entries:
            v = struct.pack(e + "HH", value, 0) if kind == 3 and count == 1 else struct.pack(e + "I", value)
            ifd += struct.pack(e + "HHI", tag, kind, count) + v
        ifd += struct.pack(e + "I", nxt)
        out[at:at + len(ifd)] = ifd
    for at, blob in put:
        out[at:at + len(blob)] = blob
    return bytes(out)


def camera_tiff(little, make, strip=800):
    return tiff(little, {8: ([(0x100, 4, 1, 64), (0x10F, 2, len(make) + 1, 200), (0x111, 4, 1, 1000),
                              (0x117, 4, 1, strip)], 0)}, 1000 + strip, put=[(200, make + b"\0")])


def ciff_heap(records):
    body, table = b"", struct.pack("<H", len(records))
    for tag, blob in records:
        if tag & 0xC000 == 0x4000:
            table += struct.pack("<H", tag) + blob.ljust(8, b"\0")
        else:
            table += struct.pack("<HII", tag, len(blob), len(body))
            body += blob
    return body + table + struct.pack("<I", len(body))


def crw(raw=3000, jpeg=b"\xff\xd8" + bytes(300) + b"\xff\xd9"):
    header = b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<I", 0x00010002) + bytes(8)
    props = ciff_heap([(0x5803, struct.pack("<I", 3)), (0x1810, bytes(28)), (0x3003, ciff_heap([(0x1814, bytes(8))]))])
    return header + ciff_heap([(0x2005, bytes((i * 37 + 11) % 251 for i in range(raw))), (0x2007, jpeg),
                               (0x300A, props)])


def raf(jpeg, cfa=2000):
    head = b"FUJIFILMCCD-RAW 0201FF129502X-T1" + bytes(28) + b"0100" + bytes(20)
    start = 160
    head += struct.pack(">IIIIII", start, len(jpeg), start + len(jpeg), 100, start + len(jpeg) + 100, cfa)
    return head.ljust(start, b"\0") + jpeg + bytes(100) + bytes((i * 7) % 256 for i in range(cfa))


def format_seeds(out, pics):
    # Films and HEIF pictures on 1 KiB clusters: movie first or last, without ftyp, in
    # fragments, back to back, with 64-bit sizes; a data box claiming far more, a size 0, a
    # movie whose child claims more than it, a film cut before its movie with a picture after.
    mp4 = ftyp(b"isom", b"isom", b"mp42") + movie() + data(2000)
    quick_time = data(1500) + movie()
    write(out, "iso_scan", "mp4", pad(mp4, 1024))
    write(out, "iso_scan", "mov_wide_data_movie", pad(ftyp(b"qt  ", b"qt  ") + box(b"wide") + data(2500) + movie(), 1024))
    write(out, "iso_scan", "quicktime_without_ftyp", pad(quick_time, 1024) + pad(quick_time, 1024))
    write(out, "iso_scan", "heic", pad(ftyp(b"heic", b"mif1", b"heic") + meta() + data(1200) + data(300), 1024))
    write(out, "iso_scan", "avif_cr3_3gp", pad(ftyp(b"mif1", b"mif1", b"avif") + meta() + data(900), 1024)
          + pad(ftyp(b"crx ", b"crx ", b"isom") + movie() + box(b"uuid", bytes(40)) + data(900), 1024)
          + pad(ftyp(b"3gp5", b"3gp5") + movie() + data(700), 1024))
    write(out, "iso_scan", "fragmented", pad(mp4 + box(b"moof", bytes(40)) + data(300) + box(b"moof", bytes(40))
                                             + data(300), 1024))
    write(out, "iso_scan", "large_sizes", pad(ftyp(b"isom") + movie() + large_box(b"mdat", 16 + 3000, bytes(3000))
                                              + large_box(b"free", 0xFFFFFFFFFFFFFFFF), 1024))
    write(out, "iso_scan", "claims_more", pad(ftyp(b"isom") + movie() + box(b"mdat", bytes(500), 0x7FFFFFF0), 1024)
          + pad(pics["grey"], 1024))
    write(out, "iso_scan", "size_zero", pad(ftyp(b"isom") + movie() + box(b"mdat", bytes(500), 0), 1024))
    write(out, "iso_scan", "child_claims_more", pad(ftyp(b"isom") + box(b"moov", box(b"mvhd", bytes(100), 5000))
                                                    + data(300), 1024))
    cut = ftyp(b"isom") + data(4000)
    write(out, "iso_scan", "cut_then_picture", pad(cut[:1024], 1024) + pad(pics["baseline"], 1024))
    # Films whose movie box lays out their samples: whole, and in fragments with other data
    # between (movie box first, last, and a QuickTime film that begins with its data box).
    for name, film in (("sampled_movie_first", sampled_film(40, 3, False)),
                       ("sampled_movie_last", sampled_film(40, 3, True)),
                       ("sampled_quick_time", sampled_film(40, 3, True, True))):
        whole = pad(film, 1024)
        write(out, "iso_scan", name, whole)
        write(out, "iso_scan", name + "_in_fragments", whole[:3072] + pad(pics["grey"], 1024) + whole[3072:6144]
              + bytes((i * 13) % 256 for i in range(2048)) + whole[6144:])
    # PNGs on 512-byte clusters: whole, with ancillary chunks, a bad CRC, cut by a picture.
    whole = png()
    write(out, "png_scan", "png", pad(whole, 512))
    write(out, "png_scan", "png_chunks", pad(png(40, 30, png_chunk(b"tEXt", b"Software\0seed")
                                                 + png_chunk(b"pHYs", bytes(9))), 512) + pad(whole, 512))
    bad = bytearray(png(40, 30))
    bad[-20] ^= 1
    write(out, "png_scan", "png_bad_crc", pad(bytes(bad), 512) + pad(pics["grey"], 512))
    write(out, "png_scan", "png_cut", pad(png(60, 40)[:600], 512) + pad(pics["baseline"], 512))
    # Camera RAWs on 512-byte clusters: TIFF directories of either byte order, a DNG of tiles,
    # sub-directories, loops, a maker note's preview; a CIFF heap; a RAF.
    write(out, "raw_scan", "nef", pad(camera_tiff(True, b"NIKON CORPORATION"), 512))
    write(out, "raw_scan", "arw_big_endian", pad(camera_tiff(False, b"SONY", 1500), 512))
    write(out, "raw_scan", "dng_tiles", pad(tiff(True, {8: ([(0x10F, 2, 6, 200), (0x144, 4, 1, 1000), (0x145, 4, 1, 900),
                                                            (0xC612, 1, 4, 0x0401)], 0)}, 1900,
                                                 put=[(200, b"GoPro\0")]), 512))
    write(out, "raw_scan", "sub_directories_and_loop",
          pad(tiff(True, {8: ([(0x10F, 2, 6, 200), (0x111, 4, 1, 1000), (0x117, 4, 1, 100), (0x14A, 4, 1, 300),
                               (0x8769, 4, 1, 400)], 8),
                          300: ([(0x111, 4, 1, 1200), (0x117, 4, 1, 1800), (0x14A, 4, 1, 300)], 0),
                          400: ([(0x927C, 7, 36, 460)], 0)}, 3000,
                   put=[(200, b"Maker\0"), (460, b"AOC\0II" + struct.pack("<HHHIIHHII", 2, 3, 4, 1, 200, 4, 4, 1, 2500)
                                             + bytes(4))]), 512))
    write(out, "raw_scan", "cr2_marker", pad(tiff(True, {16: ([(0x10F, 2, 6, 200), (0x111, 4, 1, 1000),
                                                              (0x117, 4, 1, 800)], 0)}, 1800, first=16,
                                                  put=[(8, b"CR\2\0\0\0\0\0"), (200, b"Canon\0")]), 512))
    write(out, "raw_scan", "crw", pad(crw(), 512) + pad(pics["grey"], 512))
    write(out, "raw_scan", "raf", pad(raf(pics["grey"]), 512))


def picture(tmp, name, *opts, size="48x32", source="plasma:fractal"):
    path = os.path.join(tmp, name)
    run("convert", "-size", size, source, "-seed", "3", *opts, path)
    with open(path, "rb") as f:
        return f.read()


def damaged(data):
    """The same file cut in half, and with a byte changed in its middle."""
    flipped = bytearray(data)
    flipped[len(data) // 2] ^= 0x5A
    return {"cut": data[: len(data) // 2], "flipped": bytes(flipped)}


def png_seeds(out, tmp):
    # Every colour type and depth, a palette with a transparent colour, Adam7 interlacing.
    kinds = {
        "rgb8": ("PNG24:", []),
        "rgb16": ("PNG48:", []),
        "palette": ("PNG8:", ["-colors", "64"]),
        "rgba8": ("PNG32:", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"]),
        "rgba16_interlaced": ("PNG64:", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "30%", "+channel",
                                         "-interlace", "PNG"]),
        "grey1": ("PNG:", ["-monochrome"]),
        "grey_alpha16": ("PNG:", ["-colorspace", "Gray", "-alpha", "set", "-define", "png:color-type=4",
                                  "-depth", "16"]),
        "palette_transparent": ("PNG8:", ["-colors", "64", "-fuzz", "30%", "-transparent", "white"]),
        "rgb8_interlaced": ("PNG24:", ["-interlace", "PNG"]),
    }
    for name, (prefix, opts) in kinds.items():
        path = os.path.join(tmp, name + ".png")
        run("convert", "-size", "48x32", "plasma:fractal", "-seed", "3", *opts, prefix + path)
        with open(path, "rb") as f:
            data = f.read()
        write(out, "png_decode", name, data)
        if name in ("rgb8", "rgb8_interlaced", "palette"):
            for what, bad in damaged(data).items():
                write(out, "png_decode", name + "_" + what, bad)


def heif_seeds(out, tmp):
    # HEVC and AV1 pictures, an odd size (a cropped coded picture), grey.
    kinds = {
        "heic": ("a.heic", []),
        "heic_odd_size": ("b.heic", ["-resize", "33x17!"]),
        "heic_grey": ("c.heic", ["-colorspace", "Gray"]),
        "avif": ("d.avif", []),
        "avif_odd_size": ("e.avif", ["-resize", "31x19!"]),
    }
    for name, (file, opts) in kinds.items():
        data = picture(tmp, file, *opts)
        write(out, "heif_decode", name, data)
        if name in ("heic", "avif"):
            for what, bad in damaged(data).items():
                write(out, "heif_decode", name + "_" + what, bad)


def shared_seeds(out):
    # The real pictures and films, when the shared corpus is there.
    if not os.path.isdir(SHARED):
        print("note: no shared corpus at ../shared/corpus; only made seeds", file=sys.stderr)
        return
    for folder, targets in [("jpeg", ["jpeg_scan", "picture_decode"]),
                            ("jpeg-broken", ["jpeg_scan", "picture_decode"]),
                            ("avi", ["riff_scan"]), ("mp4", ["iso_scan"]), ("heic", ["iso_scan", "heif_decode"]),
                            ("png", ["png_scan", "png_decode"]), ("raw", ["raw_scan"])]:
        src = os.path.join(SHARED, folder)
        for name in sorted(os.listdir(src)):
            if name.endswith(".tsv"):
                continue
            for target in targets:
                shutil.copyfile(os.path.join(src, name), os.path.join(out, target, "shared_" + name))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for t in TARGETS:
        os.makedirs(os.path.join(out, t), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        fat = fat_seeds(out, tmp)
        fat_tree_seeds(out)
        exfat_seeds(out, tmp)
        exfat_tree_seeds(out)
        ntfs = ntfs_seeds(out, tmp)
        mft_seeds(out, tmp)
        partition_seeds(out, tmp, fat, ntfs)
        pics = small_jpegs(tmp)
        scan_seeds(out, pics)
        format_seeds(out, pics)
        png_seeds(out, tmp)
        heif_seeds(out, tmp)
    shared_seeds(out)
    for t in TARGETS:
        print(t, len(os.listdir(os.path.join(out, t))))


if __name__ == "__main__":
    main()
