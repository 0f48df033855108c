#!/usr/bin/env python3
"""The real program, on the offscreen platform with a private HOME, ended by SIGTERM, SIGINT and
SIGHUP while an upload is half done: it ends as a close request does (exit code 0, "quit OK"),
the upload's temporary file is gone and the earlier file of that name is untouched.
Usage: run_signals.py QUILLBOX"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from headless import TIME_SCALE, fail, private_env, wait_for

QUILLBOX = sys.argv[1]
EARLIER = b"the earlier song\n"


def part_files(desktop):
    return [n for n in os.listdir(desktop) if n.endswith(".part")]


def run_once(sig, work):
    home = os.path.join(work, sig.name)
    desktop = os.path.join(home, "Desktop")
    env = private_env(home, os.path.join(home, "tmp"))
    with open(os.path.join(desktop, "song.wav"), "wb") as f:
        f.write(EARLIER)
    out = open(os.path.join(home, "out.txt"), "wb")
    err = open(os.path.join(home, "err.txt"), "wb")

    def default_signals():
        # As from a terminal: none of the three ignored.
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_DFL)

    app = subprocess.Popen([QUILLBOX], env=env, stdout=out, stderr=err, preexec_fn=default_signals)
    try:
        def started():
            with open(os.path.join(home, "err.txt"), "rb") as f:
                return b"[HTTPd] Server Started on port 3131\n" in f.read()

        wait_for(started, 20, "the server's start line")

        # An upload that announces 64 MB, sends 1 MB and stalls.
        client = socket.create_connection(("127.0.0.1", 3131), timeout=10)
        client.sendall(b"POST /song.wav HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n")
        client.sendall(b"\x01" * (1 << 20))
        wait_for(lambda: part_files(desktop), 10, "the upload's temporary file")

        signalled = time.monotonic()
        app.send_signal(sig)
        try:
            code = app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fail("%s: still running 10 s after the signal" % sig.name)
        # The sharing service's poll is woken, not waited out.
        took = time.monotonic() - signalled
        if took > 0.3 * TIME_SCALE:
            fail("%s: ended %.2f s after the signal" % (sig.name, took))
        client.close()
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        out.close()
        err.close()

    stdout = open(os.path.join(home, "out.txt"), "rb").read()
    if code != 0:
        fail("%s: exit code %s, stderr: %r" % (sig.name, code, open(os.path.join(home, "err.txt"), "rb").read()))
    if stdout != b"quit OK\n":
        fail("%s: standard output %r" % (sig.name, stdout))
    if part_files(desktop):
        fail("%s: left behind %s" % (sig.name, part_files(desktop)))
    with open(os.path.join(desktop, "song.wav"), "rb") as f:
        if f.read() != EARLIER:
            fail("%s: the earlier file changed" % sig.name)
    print("%s: exit 0, quit OK, no temporary file, earlier file intact" % sig.name)


def main():
    with tempfile.TemporaryDirectory(prefix="qb-signals-") as work:
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            run_once(sig, work)
    print("PASS")


main()
