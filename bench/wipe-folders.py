#!/usr/bin/env python3
"""Zero every cluster of a FAT32 image that holds folder entries (a folder's start with its
"." and ".." entries, or a cluster of 32-byte entries with 8.3 names), in place: after a quick
format, a card that keeps nothing of its file system but the pictures' bytes.

  wipe-folders.py IMAGE"""
import struct, sys

VALID = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%&'()-@^_`{}~")

def entry_ok(e):
    if e == bytes(32):
        return True
    attr = e[11]
    if attr == 0x0F:  # long-name slot
        return e[26:28] == b"\0\0" and (e[0] & 0x1F) in range(1, 21) or e[0] == 0xE5
    if attr & 0xC0:
        return False
    first = e[0]
    if first not in VALID and first not in (0xE5, 0x05, 0x2E):
        return False
    return all(c in VALID or c == 0x2E for c in e[1:11])

def main(path):
    with open(path, "r+b") as f:
        boot = f.read(512)
        bps, spc, reserved, nfats = struct.unpack_from("<HBHB", boot, 11)
        fatsz = struct.unpack_from("<I", boot, 36)[0]
        total = struct.unpack_from("<I", boot, 32)[0]
        data = (reserved + nfats * fatsz) * bps
        cb = spc * bps
        n = (total * bps - data) // cb
        zero = bytes(cb)
        wiped = 0
        for i in range(n):
            off = data + i * cb
            f.seek(off)
            c = f.read(cb)
            if len(c) < cb or c == zero:
                continue
            start = c[0:11] == b".          " and c[32:43] == b"..         "
            cont = False
            if not start and entry_ok(c[0:32]) and c[0:32] != bytes(32) and c[11] != 0:
                cont = all(entry_ok(c[j:j + 32]) for j in range(0, cb, 32))
            if start or cont:
                f.seek(off)
                f.write(zero)
                wiped += 1
        print("wiped", wiped, "folder clusters of", n)

main(sys.argv[1])
