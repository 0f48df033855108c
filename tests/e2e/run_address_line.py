#!/usr/bin/env python3
"""The real program on the offscreen platform (no display) in network, mount and UTS namespaces of
its own, where one end of a veth pair carries the LAN address 10.77.0.5 and the host name resolves
to Debian's 127.0.1.1: the address that the Share tab shows is on standard error, once, and the
program runs on until SIGTERM ends it with code 0. Skipped (77) where the namespaces or veth pairs
cannot be had.
Usage: run_address_line.py QUILLBOX"""
import os
import signal
import subprocess
import sys
import tempfile

from headless import fail, private_env, stop_with_sigterm, wait_for

QUILLBOX = sys.argv[1]
LINE = b"The computer you are currently running Quillbox on has the following IP address: 10.77.0.5\n"


def main():
    unshare = ["unshare", "-m", "-u", "-n"] if os.geteuid() == 0 else ["unshare", "-U", "-r", "-m", "-u", "-n"]
    if subprocess.run(unshare + ["sh", "-c", "ip link add qbA type veth peer name qbB"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        print("SKIP: network namespaces with veth pairs are not available")
        sys.exit(77)

    with tempfile.TemporaryDirectory(prefix="qb-address-line-") as home:
        env = private_env(home, home)
        with open(os.path.join(home, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n127.0.1.1 qbhost\n")
        with open(os.path.join(home, "nsswitch.conf"), "w") as f:
            f.write("hosts: files\n")
        # A running nscd would answer from the host's files: its socket is hidden too.
        script = ('mount --bind "$1/hosts" /etc/hosts && mount --bind "$1/nsswitch.conf" /etc/nsswitch.conf'
                  ' && { [ ! -d /run/nscd ] || mount -t tmpfs none /run/nscd; }'
                  ' && hostname qbhost && ip link set lo up'
                  ' && ip link add qbA type veth peer name qbB && ip addr add 10.77.0.5/24 dev qbA'
                  ' && ip link set qbB up && ip link set qbA up && exec "$2"')
        err_path = os.path.join(home, "err.txt")
        with open(err_path, "wb") as err, open(os.path.join(home, "out.txt"), "wb") as out:
            app = subprocess.Popen(unshare + ["sh", "-c", script, "sh", home, QUILLBOX], env=env, stdout=out,
                                   stderr=err, preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_DFL))
        try:
            def console():
                with open(err_path, "rb") as f:
                    return f.read()
            wait_for(lambda: b"[HTTPd] Server Started on port 3131\n" in console() or app.poll() is not None, 20,
                     "the server's start line")
            if app.poll() is not None:
                fail("ended with code %s, stderr: %r" % (app.returncode, console()))
            if console().count(LINE) != 1:
                fail("no address line, or more than one: %r" % console())
            code = stop_with_sigterm(app)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
        if code != 0:
            fail("exit code %s, stderr: %r" % (code, console()))
    print("PASS: the Share tab's address on standard error")


main()
