#!/usr/bin/env bash
# Runs the sharing benchmarks against nginx on loopback. Prints one line per ratio.
# Usage: bench/sharing/run.sh [BUILD_DIR]   (default: build; the benchmark is built there first)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" --target sharing_bench >/dev/null

WORK=$(mktemp -d /tmp/qb-sharing-bench-XXXXXX)
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ] && kill -0 "$NGINX_PID" 2>/dev/null; then
    kill "$NGINX_PID"
    for _ in $(seq 50); do kill -0 "$NGINX_PID" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/shared/list" "$WORK/nginx"
dd if=/dev/urandom of="$WORK/shared/big.bin" bs=1M count=1024 status=none
( cd "$WORK/shared/list" && seq -f 'sample-%05g.wav' 1 10000 | xargs touch )

PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/shared;
    location /list/ { autoindex on; }
  }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" -e "$WORK/nginx/error.log" &
NGINX_PID=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/big.bin" -r 0-0 && break; sleep 0.1; done

# Warm the page cache so that both servers read from memory.
cat "$WORK/shared/big.bin" >/dev/null
# The benchmark's server needs no DNS-SD advertisement.
AVAHI_COMPAT_NOWARN=1 DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/qb-bench-bus \
  "$BUILD_DIR/bench/sharing/sharing_bench" "$WORK" "$PORT" "$NGINX_PID"
