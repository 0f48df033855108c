#!/usr/bin/env python3
"""Reads a kit archive with python's zipfile and prints what the tests check, as JSON.

For each entry: the name's raw bytes (hex), the date and time fields as stored in the central
directory and in the local header, method, flags, attributes, extra fields, sizes, the SHA-256 of the
data, and for the two XML entries their parsed content (xml.etree).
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


def main(path):
    raw = open(path, "rb").read()
    out = {"entries": []}
    with zipfile.ZipFile(path) as z:
        out["comment"] = z.comment.decode("latin-1")
        out["testzip"] = z.testzip()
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
                "sha256": hashlib.sha256(data).hexdigest(),
            }
            if name.endswith(b".zvk") or name.endswith(b".info"):
                e["xml"] = parse_xml(data)
            out["entries"].append(e)
    print(json.dumps(out))


if __name__ == "__main__":
    main(sys.argv[1])
