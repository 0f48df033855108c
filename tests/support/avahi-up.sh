#!/usr/bin/env bash
# Starts a system D-Bus and an avahi-daemon kept on loopback, for the DNS-SD tests. Meant to run
# inside the private namespaces of with-private-avahi.sh, where /run is a fresh tmpfs and nothing of
# the host's bus or daemon is seen. What it starts is recorded by PID in STATE_DIR, and
# avahi-down.sh stops exactly that.
# Usage: avahi-up.sh STATE_DIR
set -euo pipefail
STATE_DIR=${1:?usage: avahi-up.sh STATE_DIR}
mkdir -p "$STATE_DIR"
# The bus at its default place, which is this namespace's own.
unset DBUS_SYSTEM_BUS_ADDRESS

bus_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId >/dev/null 2>&1
}
avahi_ready() {
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
    2>/dev/null | grep -q 'int32 2'
}

if ! bus_answers; then
  mkdir -p /run/dbus
  # A pid file left by a daemon that is gone blocks a new start.
  if [ -f /run/dbus/pid ] && ! kill -0 "$(cat /run/dbus/pid)" 2>/dev/null; then rm -f /run/dbus/pid; fi
  dbus-daemon --system --fork --print-pid >"$STATE_DIR/dbus.pid"
  for _ in $(seq 50); do bus_answers && break; sleep 0.1; done
  bus_answers || { echo "avahi-up: the system bus does not answer" >&2; exit 1; }
fi

if ! avahi-daemon --check 2>/dev/null; then
  cat >"$STATE_DIR/avahi-daemon.conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
CONF
  # A pid file left by a daemon that is gone blocks a new start.
  if [ -f /run/avahi-daemon/pid ] && ! kill -0 "$(cat /run/avahi-daemon/pid)" 2>/dev/null; then
    rm -f /run/avahi-daemon/pid
  fi
  avahi-daemon -D -f "$STATE_DIR/avahi-daemon.conf"
  for _ in $(seq 50); do [ -s /run/avahi-daemon/pid ] && break; sleep 0.1; done
  cat /run/avahi-daemon/pid >"$STATE_DIR/avahi.pid"
fi

for _ in $(seq 100); do avahi_ready && exit 0; sleep 0.1; done
echo "avahi-up: avahi-daemon did not become ready" >&2
exit 1
