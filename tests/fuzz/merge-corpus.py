#!/usr/bin/env python3
"""Folds what fuzzing found into the saved corpus of the repository, minimized.

For each target: the inputs the fuzzer found (BUILD/fuzz-work/<target>), the seeds made by
make-seeds.py and the saved corpus are merged by the fuzz target itself (libFuzzer -merge=1,
which keeps the smallest inputs that together reach every feature), each cut to a small
maximum length, into tests/fuzz/corpus/<target>. Saved regression inputs (regression-*) are
kept as they are.

Nothing from the shared corpus of real pictures goes into the repository: the shared files
are never candidates, and a candidate that carries a run of their bytes (found through 64-byte
windows that occur in the shared files but in none of the made seeds) or a piece of their text
(a maker's name, a comment: runs of letters found in the shared files but not in the made
seeds) is left out, since the fuzzer may have produced it from one of them.

Usage: merge-corpus.py BUILD_DIR [TARGET...]
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "..", "shared", "corpus")
TARGETS = ["fat_boot", "ntfs_boot", "image_partitions", "jpeg_scan", "riff_scan", "picture_decode", "iso_scan",
           "png_scan", "raw_scan", "png_decode", "heif_decode"]
# Longest input kept per target: enough for a boot sector with the first allocation-table
# sectors, a partition table with its first volume, or a few small pictures.
MAX_LEN = {"fat_boot": 16384, "fat_tree": 16384, "exfat_boot": 65536, "exfat_tree": 65536,
           "ntfs_boot": 8192, "ntfs_mft": 65536,
           "image_partitions": 32768, "jpeg_scan": 12288, "riff_scan": 12288, "picture_decode": 16384,
           "iso_scan": 12288, "png_scan": 12288, "raw_scan": 12288, "png_decode": 16384, "heif_decode": 16384}
# The targets whose fuzzing starts from the shared pictures and films.
SEEDED_WITH_SHARED = {"jpeg_scan", "riff_scan", "picture_decode", "iso_scan", "png_scan", "raw_scan", "png_decode",
                      "heif_decode"}
WINDOW = 64
MAX_SHARED_HITS = 4  # about 256 bytes in a row taken from a shared file


def windows(data, step):
    for i in range(0, len(data) - WINDOW + 1, step):
        w = data[i:i + WINDOW]
        if w.count(w[0]) != WINDOW:  # runs of one byte are everybody's
            yield hashlib.blake2b(w, digest_size=8).digest()


def files(folder):
    if not os.path.isdir(folder):
        return []
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, n))]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def shared_only_windows(made_seed_files):
    shared = set()
    if os.path.isdir(SHARED):
        for root, _, names in os.walk(SHARED):
            for n in names:
                if not n.endswith(".tsv"):
                    shared.update(windows(read(os.path.join(root, n)), WINDOW))
    for path in made_seed_files:
        shared.difference_update(windows(read(path), 1))
    return shared


TEXT = re.compile(rb"[\x20-\x7e]{5,}")


def words(data):
    """Runs of printable text with at least four letters in them."""
    return [t for t in TEXT.findall(data) if sum(c.isalpha() for c in t.decode("ascii")) >= 4]


def shared_only_text(made_seed_files):
    made = b"\n".join(w for p in made_seed_files for w in words(read(p)))
    texts = []
    if os.path.isdir(SHARED):
        for root, _, names in os.walk(SHARED):
            for n in names:
                if not n.endswith(".tsv"):
                    texts.extend(words(read(os.path.join(root, n))))
    return b"\n".join(texts), made


def carries_shared_text(data, shared_text, made_text):
    for w in words(data):
        for i in range(len(w) - 4):
            piece = w[i:i + 5]
            if piece in shared_text and piece not in made_text:
                return True
    return False


def carries_shared_bytes(data, shared):
    hits = 0
    for w in windows(data, 1):
        if w in shared:
            hits += 1
            if hits >= MAX_SHARED_HITS:
                return True
    return False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    targets = sys.argv[2:] or TARGETS
    seeds = os.path.join(build, "fuzz-seeds")
    made = [p for t in TARGETS for p in files(os.path.join(seeds, t))
            if not os.path.basename(p).startswith("shared_")]
    shared = shared_only_windows(made)
    shared_text, made_text = shared_only_text(made)
    for target in targets:
        saved = os.path.join(HERE, "corpus", target)
        candidates = [p for p in files(os.path.join(build, "fuzz-work", target))
                      + files(os.path.join(seeds, target)) + files(saved)
                      if not os.path.basename(p).startswith(("shared_", "regression-"))]
        with tempfile.TemporaryDirectory() as tmp:
            pool = os.path.join(tmp, "pool")
            out = os.path.join(tmp, "out")
            os.makedirs(pool)
            os.makedirs(out)
            dropped = 0
            for i, path in enumerate(candidates):
                data = read(path)
                if target in SEEDED_WITH_SHARED and (carries_shared_bytes(data, shared)
                                                     or carries_shared_text(data, shared_text, made_text)):
                    dropped += 1
                    continue
                with open(os.path.join(pool, "%06d" % i), "wb") as f:
                    f.write(data)
            binary = os.path.join(build, "tests", "fuzz", "fuzz_" + target)
            subprocess.run(["nice", "-n", "19", binary, "-merge=1", "-max_len=%d" % MAX_LEN[target],
                            "-rss_limit_mb=2048", "-timeout=10", out, pool],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for path in files(saved):
                if not os.path.basename(path).startswith("regression-"):
                    os.remove(path)
            for path in files(out):
                shutil.copyfile(path, os.path.join(saved, os.path.basename(path)))
        kept = files(saved)
        print("%s: %d candidates, %d left out for shared bytes, %d kept, %d KiB"
              % (target, len(candidates), dropped, len(kept), sum(os.path.getsize(p) for p in kept) // 1024))


if __name__ == "__main__":
    main()
