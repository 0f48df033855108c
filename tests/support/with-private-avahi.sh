#!/usr/bin/env bash
# Runs a command beside a D-Bus and an avahi-daemon of its own: in new mount, network and PID
# namespaces, with a fresh /run, so that neither the host's daemons nor a Quillbox advertised on the
# host's network can answer or conflict, and everything started here ends with the command.
# Exits 77 (skipped) where that cannot be had: without root, without the daemons, or where the
# system refuses the namespaces.
# Usage: with-private-avahi.sh COMMAND [ARGS...]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: $* (the DNS-SD tests need a private D-Bus and avahi-daemon)"
  exit 77
}

# Listing a test program's tests needs no daemon.
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done

if [ -z "${QB_PRIVATE_AVAHI:-}" ]; then
  [ "$(id -u)" = 0 ] || skip "not root: mount, network and PID namespaces need root"
  for tool in unshare ip dbus-daemon dbus-send avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  unshare -m -n -p --fork true 2>/dev/null || skip "the system refuses mount, network and PID namespaces"
  # --kill-child: the namespace's first process, and with it every daemon, ends when this one does.
  exec unshare -m -n -p --fork --kill-child --mount-proc \
    env QB_PRIVATE_AVAHI=1 bash "$0" "$@"
fi

ip link set lo up
mount -t tmpfs -o mode=0755 qb-run /run
STATE=/run/qb-avahi
trap 'bash "$HERE/avahi-down.sh" "$STATE"' EXIT
bash "$HERE/avahi-up.sh" "$STATE"
unset DBUS_SYSTEM_BUS_ADDRESS
"$@"
