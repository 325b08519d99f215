#!/usr/bin/env python3
"""Writes a Motion-JPEG AVI film from JPEG frames: make-avi.py OUT.avi FRAME.jpg..."""
import struct
import sys


def chunk(cid: bytes, data: bytes) -> bytes:
    pad = b"\0" if len(data) % 2 else b""
    return cid + struct.pack("<I", len(data)) + data + pad


def riff_list(ltype: bytes, body: bytes) -> bytes:
    return chunk(b"LIST", ltype + body)


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    frames = [open(p, "rb").read() for p in sys.argv[2:]]
    width, height = 320, 240
    avih = struct.pack("<14I", 100000, 0, 0, 0x10, len(frames), 0, 1, 0, width, height, 0, 0, 0, 0)
    strh = b"vids" + b"MJPG" + struct.pack("<10I", 0, 0, 0, 1, 10, 0, len(frames), 0, 0, 0) + struct.pack("<4h", 0, 0, width, height)
    strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, b"MJPG", width * height * 3, 0, 0, 0, 0)
    hdrl = riff_list(b"hdrl", chunk(b"avih", avih) + riff_list(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_body = b""
    index = b""
    for f in frames:
        index += b"00dc" + struct.pack("<III", 0x10, 4 + len(movi_body), len(f))
        movi_body += chunk(b"00dc", f)
    body = b"AVI " + hdrl + riff_list(b"movi", movi_body) + chunk(b"idx1", index)
    with open(sys.argv[1], "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
