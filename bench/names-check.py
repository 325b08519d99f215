#!/usr/bin/env python3
"""Compares the paths `lumisave-cli scan --json` lists with the names a yardstick card's
truth gives, picture by picture (matched by the byte offset where each begins).

  names-check.py SCAN_JSON TRUTH_TSV [TOP]

A deleted FAT entry has lost its first character: "_" stands for it. TOP replaces the first
folder of every truth path (a quick format loses the top folder's name: "Lost folders/Folder_3").
Prints: named right N, named otherwise N, not listed N."""
import csv
import json
import sys

scan = json.load(open(sys.argv[1]))
top = sys.argv[3] if len(sys.argv) > 3 else None
by_offset = {item["extents"][0][0]: item for item in scan["items"] if item["extents"]}
rows = [r for r in csv.reader(open(sys.argv[2]), delimiter="\t") if r and not r[0].startswith("#")]
column = {name: i for i, name in enumerate(rows[0])}
right = other = missing = 0
examples = []
for r in rows[1:]:
    parts = r[column["name"]].split("/")
    if r[column["deleted"]] == "1":
        parts[-1] = "_" + parts[-1][1:]
    if top is not None:
        parts = [top] + parts[1:]
    expected = "/".join(parts)
    item = by_offset.get(int(r[column["start_offset"]]))
    if item is None:
        missing += 1
    elif item["path"] == expected:
        right += 1
    else:
        other += 1
        if len(examples) < 5:
            examples.append(f"  {expected} listed as {item['path']}")
print(f"named right {right}, named otherwise {other}, not listed {missing}")
for line in examples:
    print(line)
