#!/usr/bin/env python3
"""Makes distinct copies of JPEG pictures until a byte budget is reached.

make-copies.py OUTDIR BYTES JPEG...  Each copy gets a comment segment "copy N" right after
its start-of-image marker, so no two files on the card are alike.
"""
import os
import struct
import sys


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    out, budget = sys.argv[1], int(sys.argv[2])
    sources = [open(p, "rb").read() for p in sys.argv[3:]]
    os.makedirs(out, exist_ok=True)
    total, n = 0, 0
    while total < budget:
        src = sources[n % len(sources)]
        text = b"copy %d" % n
        com = b"\xff\xfe" + struct.pack(">H", len(text) + 2) + text
        data = src[:2] + com + src[2:]
        with open(os.path.join(out, "IMG_%04d.JPG" % n), "wb") as f:
            f.write(data)
        total += len(data)
        n += 1
    print(n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
