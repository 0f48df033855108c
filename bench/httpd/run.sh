#!/usr/bin/env bash
# Download throughput of the web-server kit against nginx, both on loopback, fetched with curl:
# the kit streams 1 GiB in rounds of its 16384-byte output buffer, nginx serves a 1 GiB file.
# Prints each run's speed and the ratio kit / nginx of the median runs (loopback speed is noisy).
# Usage: bench/httpd/run.sh [runs]   (default 5; environment BENCH_BUILD_DIR moves the build)
set -euo pipefail

# Everything runs on the loopback of a network namespace of its own; the peers are installed first.
if [ -z "${QB_BENCH_IN_NAMESPACE:-}" ]; then
  bash "$(dirname "$0")/../../scripts/install-deps.sh" run nginx curl python3 iproute2
  exec unshare -n env QB_BENCH_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
RUNS="${1:-5}"
BUILD="${BENCH_BUILD_DIR:-$ROOT/build-bench-httpd}"
SIZE=$((1024 * 1024 * 1024))

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE= -DQB_FUZZ=OFF \
  -DQB_TESTS=OFF -DQB_BENCH=ON >/dev/null
cmake --build "$BUILD" --target qb_httpd_stream_server >/dev/null
SERVER="$BUILD/bench/httpd/qb_httpd_stream_server"

WORK="$(mktemp -d /tmp/qb-httpd-bench-XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# The file nginx serves (and the kit's file mode reads): 1 GiB, held in the page cache.
mkdir -p "$WORK/www"
head -c "$SIZE" /dev/zero > "$WORK/www/big"
cat "$WORK/www/big" > /dev/null
chmod 755 "$WORK" "$WORK/www"

NGINX_PORT="$(free_port)"
cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/tmp;
  proxy_temp_path $WORK/tmp;
  fastcgi_temp_path $WORK/tmp;
  uwsgi_temp_path $WORK/tmp;
  scgi_temp_path $WORK/tmp;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $WORK/www;
  }
}
CONF
mkdir -p "$WORK/tmp"
nginx -p "$WORK" -c "$WORK/nginx.conf" &
PIDS+=($!)
wait_port "$NGINX_PORT"

KIT_PORT="$(free_port)"
"$SERVER" "$KIT_PORT" "$SIZE" >/dev/null &
PIDS+=($!)
KIT_FILE_PORT="$(free_port)"
"$SERVER" "$KIT_FILE_PORT" "$SIZE" "$WORK/www/big" >/dev/null &
PIDS+=($!)
wait_port "$KIT_PORT"
wait_port "$KIT_FILE_PORT"

fetch() {  # prints bytes per second; fails when the size is wrong
  local out
  out="$(curl -s -o /dev/null -w '%{size_download} %{speed_download}' "http://127.0.0.1:$1/big")"
  local got="${out% *}"
  if [ "$got" != "$SIZE" ]; then
    echo "port $1: got $got bytes, expected $SIZE" >&2
    return 1
  fi
  echo "${out#* }"
}

results=""
for i in $(seq "$RUNS"); do
  n="$(fetch "$NGINX_PORT")"
  k="$(fetch "$KIT_PORT")"
  f="$(fetch "$KIT_FILE_PORT")"
  results+="$n $k $f"$'\n'
  awk -v i="$i" -v n="$n" -v k="$k" -v f="$f" 'BEGIN {
    printf "run %d: nginx %7.1f MiB/s   kit %7.1f MiB/s   kit reading the file %7.1f MiB/s\n", i, n / 1048576, k / 1048576, f / 1048576 }'
done
median() { printf '%s' "$results" | awk -v c="$1" '{ print $c }' | sort -g | awk '{ v[NR] = $1 }
  END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v n="$(median 1)" -v k="$(median 2)" -v f="$(median 3)" 'BEGIN {
  printf "ratio kit / nginx (medians): %.2f   (kit reading the file: %.2f)\n", k / n, f / n }'
