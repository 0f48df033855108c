#!/usr/bin/env python3
"""Checks a kit archive as the phone reads it: every entry passes zipfile's test, the VoiceManager
file parses as XML, and each SamplePath names exactly one entry when names are compared as the
phone's file system compares them (letter case folded, Unicode normalization ignored). Prints "ok",
or what is wrong.
"""
import sys
import unicodedata
import xml.etree.ElementTree as ET
import zipfile


def phone_key(name):
    return unicodedata.normalize("NFC", name).casefold()


with zipfile.ZipFile(sys.argv[1]) as kit:
    broken = kit.testzip()
    if broken is not None:
        sys.exit(print("entry fails its test:", broken))
    # Names without the UTF-8 flag: zipfile reads them as code page 437; the kit's bytes are Latin-1.
    names = [i.orig_filename.encode("cp437").decode("latin-1") for i in kit.infolist()]
    managers = [i for i in kit.infolist() if i.orig_filename.endswith(".zvk")]
    if len(managers) != 1:
        sys.exit(print("VoiceManager entries:", len(managers)))
    try:
        root = ET.fromstring(kit.read(managers[0]))
    except ET.ParseError as error:
        sys.exit(print("VoiceManager file:", error))
    for generator in root.iter("SampleGen"):
        path = generator.get("SamplePath")
        if not path:
            continue
        found = [n for n in names if phone_key(n.rsplit("/", 1)[-1]) == phone_key(path)]
        if len(found) != 1:
            sys.exit(print("SamplePath", ascii(path), "names", [ascii(n) for n in found]))
print("ok")
