#!/usr/bin/env bash
# Installs the Debian packages that Quillbox needs: "run" for building and running the program,
# "test" adds what its tests need; any further names are installed as well (the benchmarks name
# their peers this way).
# Usage: scripts/install-deps.sh run|test [PACKAGE...]
# Idempotent and non-interactive: packages already present are skipped without touching apt. Only
# apt-get and the locale setup run through sudo, and only when the caller is not root.
set -euo pipefail

SET=${1:-}
[ $# -gt 0 ] && shift
# Building and running: nothing that starts a system service (no web server, no daemons).
# fonts-liberation2 gives the metric twin of Arial that fontconfig picks for the window's labels.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools
  libboost-dev zlib1g-dev libminizip-dev libavahi-compat-libdnssd-dev
  fonts-liberation2
)
# Testing: googletest, the real peers the tests talk to (curl, python3, unzip, a private D-Bus and
# avahi-daemon with avahi-browse, Xvfb with xdotool, openbox and imagemagick), clang for the
# thread-safety check, namespaces (iproute2, util-linux) and a decimal-comma locale.
TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev
  python3 curl unzip zip
  avahi-daemon avahi-utils dbus
  xvfb xauth xdotool imagemagick fonts-liberation2 openbox libx11-dev
  clang
  locales iproute2 util-linux
)

case "$SET" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/install-deps.sh run|test [PACKAGE...]" >&2; exit 2 ;;
esac
PACKAGES+=("$@")

SUDO=()
as_root() {
  if [ "$(id -u)" -ne 0 ] && [ "${#SUDO[@]}" -eq 0 ]; then
    command -v sudo >/dev/null || {
      echo "Needs root for: $*" >&2
      echo "Install sudo, or run that once as root." >&2
      exit 1
    }
    SUDO=(sudo)
  fi
  "${SUDO[@]}" "$@"
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # Without --no-install-recommends, avahi pulls libnss-mdns, which rewrites /etc/nsswitch.conf.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale for the locale-independence tests.
if [ "$SET" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi
