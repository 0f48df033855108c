#!/usr/bin/env python3
"""The sharing service against nginx on equal terms, run by bench/sharing/run.sh in a network
namespace of its own. Both servers are pinned to one core, the load generator to others; each
work runs in pairs (nginx and the service, the order alternating), and each pair gives a ratio.
Prints per-pair ratios, then their median and range against the goals.

Equal terms: nginx closes after every reply (keepalive_timeout 0), as the service does; it copies
files through one 16 KiB buffer (sendfile off, output_buffers 1 16k), as the service's 16 KiB round
does; it lists folders with autoindex; it takes uploads with WebDAV PUT.
"""
import os
import shutil
import signal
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


def wanted(name):
    return not ONLY or name in ONLY
LOAD = os.path.join(BUILD, "bench/sharing/sharing_load")
SERVER = os.path.join(BUILD, "bench/sharing/sharing_bench_server")
OURS, NGINX = 3131, 8080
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
events {{ worker_connections 1024; }}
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
        wait_port(NGINX)
        wait_port(OURS)
        pids = {"nginx": nginx.pid, "ours": ours.pid}
        ports = {"nginx": NGINX, "ours": OURS}

        def measured(who, fn):
            before = cpu_seconds(pids[who])
            result = fn(who)
            return result, cpu_seconds(pids[who]) - before

        def pairs(title, count, fn, metrics):
            """fn(who) -> (value, unit work); metrics: list of (label, f(result, cpu), better) per pair."""
            print(f"{title}", flush=True)
            ratios = {m[0]: [] for m in metrics}
            for i in range(count):
                order = ["nginx", "ours"] if i % 2 == 0 else ["ours", "nginx"]
                got = {}
                for who in order:
                    got[who] = measured(who, fn)
                parts = []
                for label, f, _ in metrics:
                    a, b = f(*got["ours"]), f(*got["nginx"])
                    ratios[label].append(a / b)
                    parts.append(f"{label} {a:.4g} vs {b:.4g} ({a / b:.2f}x)")
                print(f"  pair {i + 1}: " + "; ".join(parts), flush=True)
            summary = {}
            for label, _, better in metrics:
                r = ratios[label]
                summary[label] = statistics.median(r)
                print(f"  {label}: median {statistics.median(r):.2f}x (min {min(r):.2f}, max {max(r):.2f}), "
                      f"{better}", flush=True)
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
                f"{big_size // MIB} MiB download (nginx sendfile off, one 16 KiB buffer)", count, one_big,
                [("MiB/s", lambda r, c: r[1] / MIB / r[2], "higher is better"),
                 ("server CPU s", lambda r, c: c, "goal <= 1.05x")])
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
            results["upload"] = pairs(
                f"{big_size // MIB} MiB upload (service POST / nginx WebDAV PUT)", 3, up,
                [("MiB/s", lambda r, c: big_size / MIB / r[2], "goal >= 1.0x (at par)"),
                 ("server CPU s", lambda r, c: c, "lower is better")])

        parts = []
        for key, label, metric in (("small", "small files req/s", "req/s"), ("listing", "listing time", "ms/listing"),
                                   ("big", "download CPU", "server CPU s"), ("big", "download speed", "MiB/s"),
                                   ("many", "64 concurrent speed", "MiB/s"), ("many", "64 concurrent CPU", "server CPU s"),
                                   ("upload", "upload speed", "MiB/s")):
            if key in results:
                parts.append(f"{label} {results[key][metric]:.2f}x")
        print("summary (medians, service / nginx): " + "; ".join(parts), flush=True)
    finally:
        for p in procs:
            p.send_signal(signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


main()
