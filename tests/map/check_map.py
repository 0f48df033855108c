#!/usr/bin/env python3
"""Checks the claims of docs/ARCHITECTURE.md that the source tree can show:
 - every file or folder that the map names exists;
 - includes point one way: each folder includes only its own headers and those of the folders it
   depends on; the web-server kit includes no Qt, and only the Qt-free headers of the toolkit;
 - only the interface libraries link Qt Widgets;
 - every limit of the web-server kit is in HttpdInternal.h;
 - every kit message format is in KitMessages.h;
 - no file speaks of another system ("original", "stand-in").
Usage: check_map.py SOURCE_DIR. Prints each broken claim and exits 1 when there is one."""
import os
import re
import sys

ROOT = sys.argv[1]
MAP = os.path.join(ROOT, "docs", "ARCHITECTURE.md")
problems = []


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def files_under(*folders, exts=(".h", ".cpp", ".c", ".txt", ".py", ".sh", ".md", ".cmake")):
    for folder in folders:
        base = os.path.join(ROOT, folder)
        if os.path.isfile(base):
            yield base
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if not d.startswith(".") and not d.startswith("build")]
            for name in filenames:
                if name.endswith(exts):
                    yield os.path.join(dirpath, name)


# 1. Names in the map.
SOURCE_NAMES = {}
for path in files_under("src", "tests", "bench", "scripts", "resources", "docs", ".ci"):
    SOURCE_NAMES.setdefault(os.path.basename(path), []).append(path)
for name in re.findall(r"`([^`\s]+)`", read(MAP)):
    if "/" in name and not name.startswith(("/", "$", "rsrc:", "http")) and "*" not in name and "<" not in name:
        if not os.path.exists(os.path.join(ROOT, name.rstrip("/"))):
            problems.append("the map names %s, which does not exist" % name)
    elif re.fullmatch(r"[\w.]+\.(h|cpp|c|py|sh)", name) and name not in SOURCE_NAMES:
        problems.append("the map names the file %s, which does not exist" % name)
    elif re.fullmatch(r"\w+\.\*", name):
        stem = name[:-2]
        if not any(n.startswith(stem + ".") for n in SOURCE_NAMES):
            problems.append("the map names %s, which matches no file" % name)

# 2. Includes point one way.
FOLDERS = ["src/toolkit/core", "src/toolkit/widgets", "src/httpd", "src/sharing", "src/kit", "src/ui",
           "src/app", "resources"]
ALLOWED = {
    "src/toolkit/core": {"src/toolkit/core"},
    "src/toolkit/widgets": {"src/toolkit/widgets", "src/toolkit/core"},
    "src/httpd": {"src/httpd", "src/toolkit/core"},
    "src/sharing": {"src/sharing", "src/httpd", "src/toolkit/core"},
    "src/kit": {"src/kit", "src/toolkit/core"},
    "src/ui": {"src/ui", "src/sharing", "src/kit", "src/toolkit/widgets", "src/toolkit/core"},
    "src/app": {"src/app", "src/ui", "src/toolkit/widgets", "src/toolkit/core"},
    "resources": {"resources"},
}
HEADERS = {}
for folder in FOLDERS:
    for path in files_under(folder, exts=(".h",)):
        HEADERS.setdefault(os.path.basename(path), set()).add(folder)
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
for folder in FOLDERS:
    for path in files_under(folder, exts=(".h", ".cpp", ".c")):
        rel = os.path.relpath(path, ROOT)
        text = read(path)
        for header in INCLUDE.findall(text):
            owners = HEADERS.get(os.path.basename(header))
            if folder == "src/httpd" and re.match(r"Q[A-Za-z]*$|Qt", header):
                problems.append("%s includes Qt (<%s>): the web-server kit has none" % (rel, header))
            if not owners or owners & ALLOWED[folder]:
                continue
            problems.append("%s includes %s of %s, against the map's direction" %
                            (rel, header, ", ".join(sorted(owners))))
        if folder == "src/httpd":
            for header in INCLUDE.findall(text):
                if "src/toolkit/core" in HEADERS.get(os.path.basename(header), ()):
                    core = read(os.path.join(ROOT, "src/toolkit/core", os.path.basename(header)))
                    if re.search(r'#\s*include\s*<Q', core):
                        problems.append("%s includes %s, a toolkit header with Qt" % (rel, header))

# 3. Only the interface links Qt Widgets.
for folder in ["src/toolkit/core", "src/httpd", "src/sharing", "src/kit"]:
    if "Qt6::Widgets" in read(os.path.join(ROOT, folder, "CMakeLists.txt")):
        problems.append("%s links Qt Widgets" % folder)

# 4. The web-server kit's limits live in HttpdInternal.h.
LIMIT = re.compile(r"^\s*(?:inline\s+|static\s+)*constexpr\s+[\w:<>, ]+\s+(k[A-Z]\w*)\s*[{=]", re.M)
for path in files_under("src/httpd", exts=(".h", ".cpp")):
    if os.path.basename(path) == "HttpdInternal.h":
        continue
    for name in LIMIT.findall(read(path)):
        if name.endswith("Id"):  # a name, not a limit
            continue
        problems.append("%s defines the limit %s outside HttpdInternal.h" % (os.path.relpath(path, ROOT), name))

# 5. Every kit message format is in KitMessages.h.
for path in files_under("src/kit", exts=(".cpp", ".h")):
    if os.path.basename(path) == "KitMessages.h":
        continue
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', read(path)):
        if re.match(r"(Could not|Cannot|Please|The sample|Kit )", literal):
            problems.append("%s holds the message \"%s\" outside KitMessages.h" %
                            (os.path.relpath(path, ROOT), literal))

# 6. No file speaks of another system.
WORDS = re.compile(r"stand-ins?\b|\boriginal (toolkit|program|system|format|design|GUI)", re.I)
for path in files_under("src", "tests", "bench", "scripts", "docs", "resources", ".ci", "README.md",
                        "CMakeLists.txt"):
    if os.path.abspath(path) == os.path.abspath(__file__):
        continue
    for number, line in enumerate(read(path).splitlines(), 1):
        if WORDS.search(line):
            problems.append("%s:%d speaks of another system: %s" % (os.path.relpath(path, ROOT), number, line.strip()))

for p in problems:
    print(p)
print("%d broken claims" % len(problems))
sys.exit(1 if problems else 0)
