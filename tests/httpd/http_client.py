#!/usr/bin/env python3
"""Sends requests with python's http.client and prints one line per reply.

usage: http_client.py PORT METHOD PATH [BODY_FILE] [METHOD PATH BODY_FILE ...]
BODY_FILE "-" means no body. Each line: the status (0 when there was none), a space, and the
body in hexadecimal ("-" when empty).
"""
import http.client
import sys

port = int(sys.argv[1])
args = sys.argv[2:]
while args:
    method, path, body_file = args[0], args[1], (args[2] if len(args) > 2 else "-")
    args = args[3:]
    body = None if body_file == "-" else open(body_file, "rb").read()
    status, got = 0, b""
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        conn.request(method, path, body=body)
        resp = conn.getresponse()
        status = resp.status
        try:
            got = resp.read()
        except http.client.IncompleteRead as e:
            got = e.partial
        conn.close()
    except Exception as e:  # the test sees status 0
        print(repr(e), file=sys.stderr)
    print(status, got.hex() or "-", flush=True)
