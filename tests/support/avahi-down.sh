#!/usr/bin/env bash
# Stops what avahi-up.sh started, by the PIDs it recorded in STATE_DIR, and nothing else.
# Usage: avahi-down.sh STATE_DIR
set -uo pipefail
STATE_DIR=${1:?usage: avahi-down.sh STATE_DIR}

stop_pid_file() {
  local file=$1
  [ -f "$file" ] || return 0
  local pid
  pid=$(cat "$file")
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$file"
}

# The avahi daemon first: it is a client of the bus.
stop_pid_file "$STATE_DIR/avahi.pid"
stop_pid_file "$STATE_DIR/dbus.pid"
exit 0
