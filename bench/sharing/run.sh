#!/usr/bin/env bash
# The sharing service against nginx and a download floor of its own (small files, a 10,000-entry
# listing, a 100,000-entry listing's CPU and what it makes others wait, a large download, 64
# concurrent downloads, an upload, memory under hostile loads and under ten minutes of mixed load),
# in a network namespace of its own on loopback. About half an hour, twenty minutes of it the
# sustained load.
# Usage: bench/sharing/run.sh [BUILD_DIR]   (default build-bench, a Release build made here)
# Environment: BENCH_SERVER_CPU (default 2), BENCH_CLIENT_CPUS (default 3-6), BENCH_DIR (where the
# files go, default /dev/shm), BENCH_QUICK=1 for a short run with fewer pairs and a 256 MiB file,
# BENCH_ONLY=small,listing,listcpu,wait,big,many,upload,memory,sustained for some of the works,
# BENCH_SUSTAIN_SECONDS (default 600) and BENCH_SUSTAIN_PEERS (default ours,nginx) for the sustained load.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="$(realpath -m "${1:-$ROOT/build-bench}")"
# The peer (nginx, with WebDAV for uploads), the driver and taskset.
bash "$ROOT/scripts/install-deps.sh" run nginx python3 util-linux iproute2
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE= -DQB_FUZZ=OFF \
  -DQB_TESTS=OFF -DQB_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target sharing_bench_server sharing_load sharing_floor_server >/dev/null
exec unshare -n bash -c 'ip link set lo up && exec timeout 3600 python3 "$1" "$2"' bash \
  "$ROOT/bench/sharing/bench.py" "$BUILD_DIR"
