#!/usr/bin/env python3
"""Checks a recovery's DFXML report against the format's rules and against the source.

Usage: check_dfxml.py REPORT RAW_IMAGE WRITTEN_FOLDER SCAN_JSON

Rules checked (those of the DFXML schema a report of written files touches): the root element
and its version; metadata, creator, source, volume in the schema's order; each fileobject's
children in the schema's sequence, followed only by elements of other namespaces; 0/1 flags;
times as xs:dateTime; byte runs in file order, without gaps, adding up to the file size. Then
against the world: each written file's hashes as the report gives them, the bytes at each
run's img_offset on the raw image (the written file, unless it is marked damaged), and the
runs against the items the scan listed. Prints one summary line; exits 1 on the first fault.
"""
import hashlib
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = '{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}'
DC = '{http://purl.org/dc/elements/1.1/}'
OWN = '{urn:corvane:lumisave:dfxml}'
TOP = ['metadata', 'creator', 'source', 'volume', 'fileobject']
FILEOBJECT = ['parent_object', 'filename', 'partition', 'id', 'name_type', 'filesize', 'unalloc', 'alloc',
              'used', 'unused', 'orphan', 'compressed', 'inode', 'meta_type', 'mode', 'nlink', 'uid', 'gid',
              'mtime', 'ctime', 'atime', 'crtime', 'seq', 'dtime', 'bkup_time', 'link_target', 'libmagic',
              'byte_runs', 'hashdigest']
NAME_TYPES = set('-pcdbrlshwv')
DATETIME = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)?$')


def fail(message):
    print(message)
    sys.exit(1)


def in_order(children, order, where):
    """Children of the standard namespace follow `order`; any other namespace comes last."""
    rank, foreign = -1, False
    for child in children:
        if child.tag.startswith(NS):
            name = child.tag[len(NS):]
            if name not in order:
                fail(f'{where}: {name} is not allowed here')
            if foreign or order.index(name) < rank:
                fail(f'{where}: {name} is out of order')
            rank = order.index(name)
        else:
            foreign = True


def main():
    report, raw_path, folder, scan_path = sys.argv[1:5]
    root = ET.parse(report).getroot()
    if root.tag != NS + 'dfxml' or not root.get('version'):
        fail('the root is not a dfxml element with a version')
    in_order(root, TOP, 'dfxml')
    if root.find(NS + 'metadata/' + DC + 'type') is None:
        fail('metadata holds no dc:type')
    creator = root.find(NS + 'creator')
    if creator is None or not creator.findtext(NS + 'program') or not creator.findtext(NS + 'version'):
        fail('the creator names no program and version')
    source = root.find(NS + 'source')
    if source is None or not source.findtext(NS + 'image_filename'):
        fail('the source names no image')
    if not (source.findtext(NS + 'image_size') or '').isdigit():
        fail('the source gives no image size')
    scan = json.load(open(scan_path))
    listed = {i['path']: i for i in scan['items']}
    raw = open(raw_path, 'rb')
    files = fragmented = deleted = damaged = 0
    for volume in root.findall(NS + 'volume'):
        for fo in volume.findall(NS + 'fileobject'):
            in_order(fo, FILEOBJECT, 'fileobject')
            name = fo.findtext(NS + 'filename')
            if not name or fo.findtext(NS + 'name_type') not in NAME_TYPES:
                fail(f'{name}: no filename or name_type')
            for flag in ('alloc', 'unalloc'):
                if fo.find(NS + flag) is not None and fo.findtext(NS + flag) not in ('0', '1'):
                    fail(f'{name}: {flag} is not 0 or 1')
            for time in ('mtime', 'ctime', 'atime', 'crtime'):
                if fo.find(NS + time) is not None and not DATETIME.match(fo.findtext(NS + time)):
                    fail(f'{name}: {time} is not a date and time')
            digests = {h.get('type'): h.text for h in fo.findall(NS + 'hashdigest')}
            if not digests:
                continue  # an entry that was not written
            files += 1
            size = int(fo.findtext(NS + 'filesize'))
            runs = fo.findall(NS + 'byte_runs/' + NS + 'byte_run')
            at, data = 0, b''
            for run in runs:
                if int(run.get('file_offset')) != at:
                    fail(f'{name}: byte runs out of order or with a gap')
                raw.seek(int(run.get('img_offset')))
                data += raw.read(int(run.get('len')))
                at += int(run.get('len'))
            if at != size:
                fail(f'{name}: byte runs add up to {at}, not {size}')
            written = open(os.path.join(folder, name), 'rb').read()
            if hashlib.md5(written).hexdigest() != digests.get('md5') or \
               hashlib.sha256(written).hexdigest() != digests.get('sha256'):
                fail(f'{name}: its hashes are not those of the file written')
            is_damaged = fo.findtext(OWN + 'damaged') == '1'
            if (written == data) == is_damaged:
                fail(f'{name}: the bytes at its runs {"match" if is_damaged else "differ from"} the file written')
            original = fo.findtext(OWN + 'original_filename')
            item = listed.get(original)
            if item is None:
                fail(f'{name}: {original} is not among the items listed')
            extents = [[int(r.get('fs_offset')), int(r.get('len'))] for r in runs]
            if extents != item['extents']:
                fail(f'{name}: runs {extents} are not the extents listed, {item["extents"]}')
            fragmented += len(runs) > 1
            deleted += fo.findtext(OWN + 'state') == 'deleted'
            damaged += is_damaged
    facts = {child.tag[len(OWN):]: child.text for child in source if child.tag.startswith(OWN)}
    print(f'{files} fragmented{">=1" if fragmented else "=0"} deleted{">=1" if deleted else "=0"} '
          f'damaged={damaged} case={facts.get("case_number")} examiner={facts.get("examiner_name")}')


if __name__ == '__main__':
    main()
