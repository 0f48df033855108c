#!/usr/bin/env python3
"""Checks the lock rules of the sharing service with clang's thread-safety analysis.

The sources state which lock guards which member and which functions expect the caller to hold it
(NGL_GUARDED_BY, NGL_REQUIRES, ...). GCC reads those as nothing, so this compiles each source of
the sharing service, and the toolkit's thread header with it, with clang -fsyntax-only
-Wthread-safety -Werror, taking each file's flags from the build's compile_commands.json.

Usage: thread-safety-check.py BUILD_DIR SOURCE_DIR
Exit 0 when every file passes, 1 on a finding, 77 (skipped) when clang++ is missing.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SKIP = 77


def main():
    build, source = sys.argv[1], os.path.realpath(sys.argv[2])
    clang = shutil.which("clang++")
    if not clang:
        print("clang++ not found: thread-safety check skipped")
        return SKIP
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    folders = [os.path.join(source, "src", "sharing") + os.sep]
    jobs = []
    for e in entries:
        path = os.path.realpath(e["file"])
        if not any(path.startswith(d) for d in folders):
            continue
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        flags = []
        skip = False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in ("-o", "-c"):
                skip = a == "-o"
                continue
            if a == e["file"] or os.path.realpath(os.path.join(e["directory"], a)) == path:
                continue
            # Sanitizers and GCC-only options change nothing in the analysis.
            if a.startswith("-fsanitize") or a.startswith("-fno-sanitize"):
                continue
            flags.append(a)
        cmd = [clang, *flags, "-fsyntax-only", "-Wno-unknown-warning-option", "-Wthread-safety",
               "-Wthread-safety-negative", "-Werror=thread-safety", "-Werror=thread-safety-negative", path]
        jobs.append((path, cmd, e["directory"]))
    if not jobs:
        print("no sharing sources in compile_commands.json", file=sys.stderr)
        return 1

    def run(job):
        path, cmd, cwd = job
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
        return path, p.returncode, p.stdout + p.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=2) as pool:
        for path, rc, out in pool.map(run, jobs):
            rel = os.path.relpath(path, source)
            findings = [l for l in out.splitlines() if "thread-safety" in l]
            if rc != 0 and findings:
                failed += 1
                print(f"{rel}: lock rule broken\n{out}")
            elif rc != 0:
                # clang could not read the file at all: say so, but that is no finding of this check.
                failed += 1
                print(f"{rel}: clang failed\n{out}")
            else:
                print(f"{rel}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
