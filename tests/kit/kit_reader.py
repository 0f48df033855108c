#!/usr/bin/env python3
"""Reads a kit archive with python's zipfile and prints what the tests check, as JSON.

For each entry: the name's raw bytes (hex), the date and time fields as stored in the central
directory and in the local header, method, flags, attributes, extra fields, sizes, the SHA-256 of the
data, and for the two XML entries their parsed content (xml.etree). "zip64" lists every ZIP64 record
found: the end record, its locator, or an entry's ZIP64 extra field (local or central).
"""
import hashlib
import json
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile


def parse_xml(data):
    root = ET.fromstring(data)
    return {
        "tag": root.tag,
        "attrib": root.attrib,
        "text": root.text,
        "children": [
            {"tag": c.tag, "attrib": c.attrib, "text": c.text,
             "children": [{"tag": g.tag, "attrib": g.attrib} for g in c]}
            for c in root
        ],
    }


def extra_ids(extra):
    ids, at = [], 0
    while at + 4 <= len(extra):
        hid, size = struct.unpack("<HH", extra[at:at + 4])
        ids.append(hid)
        at += 4 + size
    return ids


def zip64_records(raw, infos):
    found = []
    eocd = raw.rfind(b"PK\x05\x06", max(0, len(raw) - 22 - 65535))
    if eocd < 0:
        return ["no end record"]
    cd_start = struct.unpack("<I", raw[eocd + 16:eocd + 20])[0]
    # Past the last entry's data nothing is compressed, so a signature there is a real record.
    tail = raw[min(cd_start, max(0, eocd - 76)):]
    if b"PK\x06\x06" in tail:
        found.append("zip64 end record")
    if b"PK\x06\x07" in tail:
        found.append("zip64 locator")
    for zi in infos:
        if 0x0001 in extra_ids(zi.extra):
            found.append("zip64 extra (central) " + zi.filename)
        (_n, lextra) = struct.unpack("<HH", raw[zi.header_offset + 26:zi.header_offset + 30])
        start = zi.header_offset + 30 + _n
        if 0x0001 in extra_ids(raw[start:start + lextra]):
            found.append("zip64 extra (local) " + zi.filename)
    return found


def main(path):
    raw = open(path, "rb").read()
    out = {"entries": []}
    with zipfile.ZipFile(path) as z:
        out["comment"] = z.comment.decode("latin-1")
        out["testzip"] = z.testzip()
        out["zip64"] = zip64_records(raw, z.infolist())
        out["size"] = len(raw)
        out["cd_offset"] = z.start_dir
        for zi in z.infolist():
            # Names without the UTF-8 flag are decoded as cp437, which maps every byte: encode back.
            name = zi.orig_filename.encode("utf-8" if zi.flag_bits & 0x800 else "cp437")
            (sig, _ver, _flag, _method, ltime, ldate, _crc, _csize, _usize, _nlen, lextra) = \
                struct.unpack("<IHHHHHIIIHH", raw[zi.header_offset:zi.header_offset + 30])
            assert sig == 0x04034B50
            data = z.read(zi)
            e = {
                "name": name.hex(),
                "date_time": list(zi.date_time),
                "local_date": ldate,
                "local_time": ltime,
                "compress_type": zi.compress_type,
                "flag_bits": zi.flag_bits,
                "internal_attr": zi.internal_attr,
                "external_attr": zi.external_attr,
                "extra_len": len(zi.extra),
                "local_extra_len": lextra,
                "comment": zi.comment.decode("latin-1"),
                "file_size": zi.file_size,
                "header_offset": zi.header_offset,
                "sha256": hashlib.sha256(data).hexdigest(),
            }
            if name.endswith(b".zvk") or name.endswith(b".info"):
                e["xml"] = parse_xml(data)
            out["entries"].append(e)
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
