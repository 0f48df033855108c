#!/usr/bin/env python3
"""The sharing service against nginx on equal terms, run by bench/sharing/run.sh in a network
namespace of its own. Both servers are pinned to one core, the load generator to others; each
work runs in pairs (nginx and the service, the order alternating), and each pair gives a ratio.
Prints per-pair ratios, then their median and range against the goals.

The download floor (floor_server.c) does per 16 KiB round what any server that follows the service's
contract must: a status call on the path, a read and a send, one request per connection. Downloads are
measured against it and against nginx.

Equal terms: nginx closes after every reply (keepalive_timeout 0), as the service does; it copies
files through one 16 KiB buffer (sendfile off, output_buffers 1 16k), as the service's 16 KiB round
does; it lists folders with autoindex; it takes uploads with WebDAV PUT.

Listings (BENCH_ONLY=listcpu,wait): one 100,000-entry listing's server CPU; another address's longest
wait for a 4 KiB file while 100,000-entry listings are asked for and not read, or read in a loop.

Sustained load (BENCH_ONLY=sustained): resident memory over ten minutes of
mixed requests at 400 connections from 40 addresses, its figure after the first minute, at the end,
and 5 s after.

Memory (BENCH_ONLY=memory): resident size of each server before, at its peak and after two hostile
loads: 2,000 connections of mixed requests, then 640 listings of a 100,000-entry folder from 10
addresses that are never read (with the time another address waits for a small download meanwhile).
"""
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1]
SERVER_CPU = os.environ.get("BENCH_SERVER_CPU", "2")
CLIENT_CPUS = os.environ.get("BENCH_CLIENT_CPUS", "3-6")
QUICK = os.environ.get("BENCH_QUICK") == "1"
ONLY = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))  # e.g. "small,big"


def open_unread_listings(who, port, count, addresses):
    """`count` connections from `addresses` client addresses that ask for the 100,000-entry listing
    and never read it (small receive buffers, so that little of it leaves the server)."""
    request = f"GET {'/huge' if who == 'ours' else '/huge/'} HTTP/1.1\r\nHost: x\r\n\r\n".encode()
    socks = []
    for i in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((f"127.0.0.{2 + i % addresses}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        socks.append(s)
    return socks


def wanted(name):
    return not ONLY or name in ONLY
LOAD = os.path.join(BUILD, "bench/sharing/sharing_load")
SERVER = os.path.join(BUILD, "bench/sharing/sharing_bench_server")
FLOOR = os.path.join(BUILD, "bench/sharing/sharing_floor_server")
OURS, NGINX, FLOOR_PORT = 3131, 8080, 8081
MIB = 1 << 20


def cpu_seconds(pid):
    """CPU time of every thread of `pid`, in seconds (scheduler nanoseconds)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_rss_growth(pid, fn):
    """Runs fn() and returns (its result, the highest growth of pid's resident memory meanwhile, KiB)."""
    import threading
    start = rss_kib(pid)
    peak = [start]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], rss_kib(pid))
            time.sleep(0.002)
    t = threading.Thread(target=sample)
    t.start()
    try:
        result = fn()
    finally:
        done.set()
        t.join()
    return result, peak[0] - start


def load_command(port, conns, seconds, requests, paths, body=None, method=None, sources=0):
    cmd = ["taskset", "-c", CLIENT_CPUS, LOAD]
    if sources:
        cmd += ["--from", str(sources)]
    if body:
        cmd += [f"--{method}", body]
    return cmd + [str(port), str(conns), str(seconds), str(requests)] + paths


def load(port, conns, seconds, requests, paths, body=None, method=None):
    cmd = ["taskset", "-c", CLIENT_CPUS, LOAD]
    if body:
        cmd += [f"--{method}", body]
    cmd += [str(port), str(conns), str(seconds), str(requests)] + paths
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    done, nbytes, secs, errors = out.stdout.split()
    if int(errors):
        print(f"  ({errors} failed requests on port {port})", flush=True)
    return int(done), int(nbytes), float(secs)


def wait_port(port):
    import socket
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on port {port}")


def timed_get(port, path, source, timeout=600):
    """Seconds from connect to the end of the reply of one GET from `source`."""
    start = time.monotonic()
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
    while s.recv(65536):
        pass
    s.close()
    return time.monotonic() - start


def longest_wait(port, seconds):
    """Another address fetches a 4 KiB file again and again for `seconds`: its longest wait."""
    longest, count, end = 0.0, 0, time.monotonic() + seconds
    while time.monotonic() < end:
        longest = max(longest, timed_get(port, "/small/s0000.wav", "127.0.0.200"))
        count += 1
        time.sleep(0.02)
    return longest, count


def waits(pids, ports):
    """Another address's longest wait for a 4 KiB file while big listings are asked for: (a) 64
    connections of one address that never read, (b) 640 of ten addresses that never read (from 2 s
    after they asked, once their listings are under way), (c) 8 clients of one address that read it
    in a loop."""
    import threading
    seconds = 4 if QUICK else 8

    def unread(who, addresses):
        port = ports[who]
        socks = open_unread_listings(who, port, 64 * addresses, addresses)
        try:
            # Once the listings are under way: the wait while they stand unread.
            time.sleep(2)
            return longest_wait(port, seconds)
        finally:
            for s in socks:
                s.close()

    def reading(who):
        port = ports[who]
        path = "/huge" if who == "ours" else "/huge/"
        stop = threading.Event()
        listings = [0]

        def loop():
            while not stop.is_set():
                timed_get(port, path, "127.0.0.2")
                listings[0] += 1
        threads = [threading.Thread(target=loop) for _ in range(8)]
        for t in threads:
            t.start()
        try:
            time.sleep(0.5)
            return longest_wait(port, seconds)
        finally:
            stop.set()
            for t in threads:
                t.join()

    print("another address's longest wait for a 4 KiB file (goal < 0.3 s in each)", flush=True)
    for title, fn in (("(a) 64 unread 100,000-entry listings from one address", lambda w: unread(w, 1)),
                      ("(b) 640 unread 100,000-entry listings from ten addresses", lambda w: unread(w, 10)),
                      ("(c) 8 clients of one address reading it in a loop", reading)):
        got = {}
        for who in ("ours", "nginx"):
            got[who] = fn(who)
            time.sleep(2)  # the closed connections' calls end before the next work
        print(f"  {title}: service {got['ours'][0]:.3f} s, nginx {got['nginx'][0]:.3f} s "
              f"({got['ours'][1]} and {got['nginx'][1]} fetches)", flush=True)


def smaps_summary(pid):
    """Resident KiB of the program's heap, of other anonymous mappings (thread arenas, large blocks)
    and of everything else."""
    heap = anon = other = 0
    name = ""
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                first = line.split()[0]
                if "-" in first and not first.endswith(":"):
                    parts = line.split()
                    name = parts[5] if len(parts) > 5 else ""
                elif first == "Rss:":
                    kib = int(line.split()[1])
                    if name == "[heap]":
                        heap += kib
                    elif name == "":
                        anon += kib
                    else:
                        other += kib
    except OSError:
        pass
    return heap, anon, other


def sustained(pids, ports, shared, upload):
    """Resident memory under a long mixed load: small files, 10,000- and 100,000-entry listings, 404s
    and 256 KiB uploads at 400 connections from 40 addresses (BENCH_SUSTAIN_SECONDS, default 600;
    BENCH_SUSTAIN_PEERS, default "ours,nginx")."""
    seconds = float(os.environ.get("BENCH_SUSTAIN_SECONDS", "120" if QUICK else "600"))
    peers = os.environ.get("BENCH_SUSTAIN_PEERS", "ours,nginx").split(",")
    body = os.path.join(os.path.dirname(shared), "body.bin")
    with open(body, "wb") as f:
        f.write(os.urandom(256 << 10))
    print(f"sustained mixed load for {seconds:.0f} s (small files, 10,000- and 100,000-entry listings, 404s, "
          "256 KiB uploads; "
          "400 connections from 40 addresses), resident MiB", flush=True)
    for who in peers:
        pid, port = pids[who], ports[who]
        slash = "" if who == "ours" else "/"
        time.sleep(5)
        idle = rss_kib(pid)
        gets = [f"/small/s{i:04d}.wav" for i in range(40)] + [f"/list{slash}", f"/huge{slash}"]
        procs = [
            subprocess.Popen(load_command(port, 320, seconds, 0, gets, sources=40), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True),
            subprocess.Popen(load_command(port, 40, seconds, 0, [f"/missing-{i}.wav" for i in range(10)],
                                          sources=40), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True),
            subprocess.Popen(load_command(port, 40, seconds, 0, ["/up.bin"] if who == "ours" else ["/up/up.bin"],
                                          body=body, method="post" if who == "ours" else "put", sources=40),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True),
        ]
        start = time.monotonic()
        samples = []
        peak = idle
        next_print = 60
        while any(p.poll() is None for p in procs):
            now = time.monotonic() - start
            size = rss_kib(pid)
            peak = max(peak, size)
            samples.append((now, size))
            if now >= next_print:
                heap, anon, other = smaps_summary(pid)
                print(f"    {now:5.0f} s: {size / 1024:.1f} (heap {heap / 1024:.1f}, other anonymous "
                      f"{anon / 1024:.1f}, files {other / 1024:.1f})", flush=True)
                next_print += 60
            time.sleep(0.5)
        # At the load's end: the last sample before its clients stop asking (the replies under way then
        # still drain).
        end = next((sz for t, sz in reversed(samples) if t <= seconds), idle)
        minute = next((s for t, s in samples if t >= 60), end)
        outs = [p.stdout.read().split() for p in procs]
        # The 404s count as the load client's failures; the others should not fail.
        requests = int(outs[0][0]) + int(outs[1][3]) + int(outs[2][0])
        errors = int(outs[0][3]) + int(outs[2][3])
        time.sleep(5)
        after = rss_kib(pid)
        name = "service" if who == "ours" else "nginx"
        print(f"  {name}: idle {idle / 1024:.1f}, after 1 min {minute / 1024:.1f}, end {end / 1024:.1f} "
              f"(end - 1 min {(end - minute) / 1024:+.1f}, goal within 16), peak {peak / 1024:.1f} "
              f"(peak - idle {(peak - idle) / 1024:+.1f}, goal <= 64), 5 s after {after / 1024:.1f} "
              f"(after - idle {(after - idle) / 1024:+.1f}, goal within 16); {requests} good requests and 404s, "
              f"{errors} failed", flush=True)


def main():
    base = os.environ.get("BENCH_DIR", "/dev/shm")
    work = tempfile.mkdtemp(prefix="qb-sharing-bench-", dir=base)
    procs = []
    try:
        shared = os.path.join(work, "shared")
        upload = os.path.join(work, "upload")
        dav = os.path.join(work, "dav")
        for d in (shared, upload, os.path.join(dav, "up"), os.path.join(shared, "small"),
                  os.path.join(shared, "list"), os.path.join(work, "nginx")):
            os.makedirs(d, exist_ok=True)
        rnd = os.urandom(4096)
        small = []
        for i in range(1000):
            name = f"small/s{i:04d}.wav"
            with open(os.path.join(shared, name), "wb") as f:
                f.write(rnd)
            small.append("/" + name)
        for i in range(1, 10001):
            open(os.path.join(shared, "list", f"sample-{i:05d}.wav"), "wb").close()
        if wanted("memory") or wanted("wait") or wanted("listcpu") or wanted("sustained"):
            os.makedirs(os.path.join(shared, "huge"))
            for i in range(1, 100001):
                open(os.path.join(shared, "huge", f"sample-{i:06d}.wav"), "wb").close()
            with open(os.path.join(shared, "one.bin"), "wb") as f:
                f.write(os.urandom(MIB))
        big_size = (256 if QUICK else 1024) * MIB
        subprocess.run(["head", "-c", str(big_size), "/dev/urandom"], stdout=open(os.path.join(shared, "big.bin"), "wb"),
                       check=True)
        with open(os.path.join(shared, "big.bin"), "rb") as src, open(os.path.join(shared, "mid.bin"), "wb") as dst:
            dst.write(src.read(64 * MIB))

        conf = os.path.join(work, "nginx", "nginx.conf")
        n = os.path.join(work, "nginx")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
master_process off;
worker_processes 1;
pid {n}/nginx.pid;
error_log {n}/error.log;
worker_rlimit_nofile 16384;
events {{ worker_connections 8192; }}
http {{
  access_log off;
  keepalive_timeout 0;
  sendfile off;
  output_buffers 1 16k;
  default_type application/octet-stream;
  client_body_temp_path {n}/body;
  proxy_temp_path {n}/proxy;
  fastcgi_temp_path {n}/fastcgi;
  uwsgi_temp_path {n}/uwsgi;
  scgi_temp_path {n}/scgi;
  server {{
    listen 127.0.0.1:{NGINX};
    root {shared};
    location /list/ {{ autoindex on; }}
    location /huge/ {{ autoindex on; }}
    location /up/ {{ root {dav}; dav_methods PUT; client_max_body_size 0; client_body_buffer_size 16k; }}
  }}
}}
""")
        nginx = subprocess.Popen(["taskset", "-c", SERVER_CPU, "nginx", "-c", conf, "-p", n, "-e", f"{n}/error.log"])
        procs.append(nginx)
        env = dict(os.environ, AVAHI_COMPAT_NOWARN="1", DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/qb-bench-bus")
        ours = subprocess.Popen(["taskset", "-c", SERVER_CPU, SERVER, str(OURS), shared, upload], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(ours)
        floor = subprocess.Popen(["taskset", "-c", SERVER_CPU, FLOOR, str(FLOOR_PORT), shared])
        procs.append(floor)
        wait_port(NGINX)
        wait_port(OURS)
        wait_port(FLOOR_PORT)
        pids = {"nginx": nginx.pid, "ours": ours.pid, "floor": floor.pid}
        ports = {"nginx": NGINX, "ours": OURS, "floor": FLOOR_PORT}

        def measured(who, fn):
            before = cpu_seconds(pids[who])
            result = fn(who)
            return result, cpu_seconds(pids[who]) - before

        def pairs(title, count, fn, metrics, peers=("nginx",)):
            """fn(who) -> (value, unit work); metrics: list of (label, f(result, cpu), goal) per round, the
            goal a text or a {peer: text} dict. Each round runs the service and every peer, the order
            turning round by round, and gives one ratio (service / peer) per metric and peer. The summary
            keys are the labels for nginx and "label vs PEER" for the others."""
            print(f"{title}", flush=True)
            key = lambda label, peer: label if peer == "nginx" else f"{label} vs {peer}"
            ratios = {key(m[0], p): [] for m in metrics for p in peers}
            for i in range(count):
                everyone = list(peers) + ["ours"]
                order = everyone[i % len(everyone):] + everyone[:i % len(everyone)]
                got = {}
                for who in order:
                    got[who] = measured(who, fn)
                parts = []
                for label, f, _ in metrics:
                    a = f(*got["ours"])
                    for peer in peers:
                        b = f(*got[peer])
                        ratios[key(label, peer)].append(a / b)
                        parts.append(f"{label} {a:.4g} vs {peer} {b:.4g} ({a / b:.2f}x)")
                print(f"  round {i + 1}: " + "; ".join(parts), flush=True)
            summary = {}
            for label, _, goal in metrics:
                for peer in peers:
                    r = ratios[key(label, peer)]
                    summary[key(label, peer)] = statistics.median(r)
                    text = goal.get(peer, "") if isinstance(goal, dict) else goal
                    print(f"  {label} vs {peer}: median {statistics.median(r):.2f}x (min {min(r):.2f}, "
                          f"max {max(r):.2f}), {text}", flush=True)
            return summary

        results = {}
        secs = 2 if QUICK else 3
        count = 3 if QUICK else 5

        # Small files: 50 connections, each request on a connection of its own.
        def small_files(who):
            return load(ports[who], 50, secs, 0, small)

        # Listing of 10,000 entries: one client, requests one after another.
        def listing(who):
            return load(ports[who], 1, 60, 10 if QUICK else 20, ["/list" if who == "ours" else "/list/"])

        def big_listing(who):
            return load(ports[who], 1, 120, 1, ["/huge" if who == "ours" else "/huge/"])

        def one_big(who):
            return load(ports[who], 1, 120, 1, ["/big.bin"])

        def many(who):
            return load(ports[who], 64, 120, 64, ["/mid.bin"])

        def up(who):
            if who == "ours":
                return load(OURS, 1, 120, 1, ["/up.bin"], body=os.path.join(shared, "big.bin"), method="post")
            return load(NGINX, 1, 120, 1, ["/up/up.bin"], body=os.path.join(shared, "big.bin"), method="put")

        if wanted("small"):
            load(OURS, 50, 0.5, 0, small)  # warm both up
            load(NGINX, 50, 0.5, 0, small)
            results["small"] = pairs(
                "4 KiB files, 50 connections (service / nginx keep-alive off)", count, small_files,
                [("req/s", lambda r, c: r[0] / r[2], "goal >= 0.85x"),
                 ("CPU/request us", lambda r, c: c / r[0] * 1e6, "lower is better")])
        if wanted("listing"):
            results["listing"] = pairs(
                "10,000-entry listing (service XML / nginx autoindex)", count, listing,
                [("ms/listing", lambda r, c: r[2] / r[0] * 1000, "goal <= 1.2x")])
        if wanted("big"):
            results["big"] = pairs(
                f"{big_size // MIB} MiB download (floor: stat, read, send per 16 KiB; nginx-16k: sendfile off, "
                "one 16 KiB buffer)", count, one_big,
                [("MiB/s", lambda r, c: r[1] / MIB / r[2], "higher is better"),
                 ("server CPU s", lambda r, c: c, {"floor": "goal <= 1.05x", "nginx": "lower is better"})],
                peers=("floor", "nginx"))
            _, ours_growth = peak_rss_growth(pids["ours"], lambda: one_big("ours"))
            _, nginx_growth = peak_rss_growth(pids["nginx"], lambda: one_big("nginx"))
            print(f"  memory growth during one download: service {ours_growth / 1024:.2f} MiB, "
                  f"nginx {nginx_growth / 1024:.2f} MiB", flush=True)
        if wanted("many"):
            results["many"] = pairs(
                "64 concurrent 64 MiB downloads (same nginx)", count, many,
                [("MiB/s", lambda r, c: r[1] / MIB / r[2], "goal >= 0.9x"),
                 ("server CPU s", lambda r, c: c, "lower is better")])
        if wanted("upload"):
            # The service puts every upload on the disk (fsync) before it answers; nginx's WebDAV PUT
            # has no setting that does, so its figures are without one. On BENCH_DIR's default
            # (/dev/shm, a tmpfs) a sync costs nothing, so the terms are equal there.
            results["upload"] = pairs(
                f"{big_size // MIB} MiB upload (service POST with its fsync / nginx WebDAV PUT, which has no "
                "fsync setting)", 3, up,
                [("MiB/s", lambda r, c: big_size / MIB / r[2], "goal >= 1.0x"),
                 ("server CPU s", lambda r, c: c, "goal <= 1.0x")])

        if wanted("listcpu"):
            results["listcpu"] = pairs(
                "one 100,000-entry listing, read at once (service XML / nginx autoindex)", count, big_listing,
                [("server CPU ms", lambda r, c: c * 1000, "goal: at most half of the service's figure before"),
                 ("ms/listing", lambda r, c: r[2] / r[0] * 1000, "lower is better")])
        if wanted("wait"):
            waits(pids, ports)
        if wanted("memory"):
            memory(pids, ports, shared)
        if wanted("sustained"):
            sustained(pids, ports, shared, upload)

        parts = []
        for key, label, metric in (("small", "small files req/s", "req/s"), ("listing", "listing time", "ms/listing"),
                                   ("listcpu", "100,000-entry listing CPU", "server CPU ms"),
                                   ("big", "download CPU", "server CPU s"), ("big", "download speed", "MiB/s"),
                                   ("big", "download CPU vs floor", "server CPU s vs floor"),
                                   ("big", "download speed vs floor", "MiB/s vs floor"),
                                   ("many", "64 concurrent speed", "MiB/s"), ("many", "64 concurrent CPU", "server CPU s"),
                                   ("upload", "upload speed", "MiB/s"), ("upload", "upload CPU", "server CPU s")):
            if key in results:
                parts.append(f"{label} {results[key][metric]:.2f}x")
        print("summary (medians, service / nginx unless named): " + "; ".join(parts), flush=True)
    finally:
        for p in procs:
            p.send_signal(signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


def memory(pids, ports, shared):
    """Resident size before, at the peak and after two hostile loads, for each server."""
    def sample_until(pid, stop):
        peak = rss_kib(pid)
        while not stop():
            peak = max(peak, rss_kib(pid))
            time.sleep(0.01)
        return max(peak, rss_kib(pid))

    def unread(who):
        import threading
        pid, port = pids[who], ports[who]
        before = rss_kib(pid)
        socks = open_unread_listings(who, port, 640, 10)
        waited = [None]

        def fetch():
            time.sleep(1)
            waited[0] = timed_get(port, "/small/s0000.wav", "127.0.0.200")
        t = threading.Thread(target=fetch)
        t.start()
        # Until the download came back and the size has been still for 3 s (at most 5 minutes).
        state = {"last": rss_kib(pid), "since": time.monotonic(), "start": time.monotonic()}

        def settled():
            now, size = time.monotonic(), rss_kib(pid)
            if abs(size - state["last"]) > 1024:
                state["last"], state["since"] = size, now
            return (waited[0] is not None and now - state["since"] > 3) or now - state["start"] > 300
        peak = sample_until(pid, settled)
        for s in socks:
            s.close()
        t.join()
        time.sleep(3)
        return before, peak, rss_kib(pid), waited[0]

    def mixed(who):
        pid, port = pids[who], ports[who]
        before = rss_kib(pid)
        listing = "/list" if who == "ours" else "/list/"
        paths = [f"/small/s{i:04d}.wav" for i in range(40)] + [listing] * 5 + ["/one.bin"] * 5
        gets = subprocess.Popen(load_command(port, 1800, 120, 1800, paths, sources=40), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        up = ["/up.bin"] if who == "ours" else ["/up/up.bin"]
        puts = subprocess.Popen(load_command(port, 200, 120, 200, up, body=os.path.join(shared, "one.bin"),
                                             method="post" if who == "ours" else "put", sources=40),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        peak = sample_until(pid, lambda: gets.poll() is not None and puts.poll() is not None)
        errors = int(gets.stdout.read().split()[3]) + int(puts.stdout.read().split()[3])
        time.sleep(3)
        return before, peak, rss_kib(pid), errors

    print("memory, resident MiB: before / peak / 3 s after", flush=True)
    for title, fn in (("2,000 connections of mixed requests", mixed),
                      ("640 unread listings of a 100,000-entry folder", unread)):
        for who in ("ours", "nginx"):
            before, peak, after, extra = fn(who)
            name = "service" if who == "ours" else "nginx"
            note = (f"another address waited {extra:.2f} s for a 4 KiB file" if fn is unread
                    else f"{extra} failed requests")
            print(f"  {title}, {name}: {before / 1024:.1f} / {peak / 1024:.1f} / {after / 1024:.1f}; {note}",
                  flush=True)


main()
