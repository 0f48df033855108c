#!/usr/bin/env python3
"""The real program on the offscreen platform (no display) while port 3131 is taken: the message
that the window shows in a dialog is on standard error as an error line, nothing else claims the
port, and the program keeps running until SIGTERM ends it with code 0 and "quit OK".
Usage: run_port_taken.py QUILLBOX"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from headless import fail, private_env, stop_with_sigterm

QUILLBOX = sys.argv[1]
MESSAGE = b"Error: Can't initialize web server. Port is maybe already in use.\n"


def main():
    blocker = socket.socket()
    # Connections of earlier tests may linger in TIME_WAIT; a listening socket still takes the port.
    blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        blocker.bind(("0.0.0.0", 3131))
    except OSError as e:
        fail("port 3131 is in use by something else: %s" % e)
    blocker.listen(1)

    with tempfile.TemporaryDirectory(prefix="qb-port-taken-") as home:
        env = private_env(home, home)
        err_path = os.path.join(home, "err.txt")
        with open(err_path, "wb") as err, open(os.path.join(home, "out.txt"), "wb") as out:
            app = subprocess.Popen([QUILLBOX], env=env, stdout=out, stderr=err,
                                   preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL))
        try:
            deadline = time.monotonic() + 20
            while MESSAGE not in open(err_path, "rb").read():
                if app.poll() is not None:
                    fail("ended with code %s, stderr: %r" % (app.returncode, open(err_path, "rb").read()))
                if time.monotonic() > deadline:
                    fail("no message on standard error: %r" % open(err_path, "rb").read())
                time.sleep(0.05)
            # Still running a while later, and still not serving.
            time.sleep(1)
            if app.poll() is not None:
                fail("ended with code %s after the message" % app.returncode)
            console = open(err_path, "rb").read()
            if b"[HTTPd] Server Started" in console or console.count(MESSAGE) != 1:
                fail("console: %r" % console)
            code = stop_with_sigterm(app)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
        if code != 0:
            fail("exit code %s" % code)
        stdout = open(os.path.join(home, "out.txt"), "rb").read()
        if stdout != b"quit OK\n":
            fail("standard output %r" % stdout)
    blocker.close()
    print("PASS: the message on standard error, running until SIGTERM")


main()
