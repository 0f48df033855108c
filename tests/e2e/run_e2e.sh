#!/usr/bin/env bash
# The real program under Xvfb with a private HOME: the window read back with xdotool and its size
# hints, a screenshot, the folder listing of the Desktop from port 3131, and a close request that
# ends the program with code 0 and "quit OK".
# Usage: run_e2e.sh QUILLBOX X11PROBE SCREENSHOT
set -euo pipefail
QUILLBOX=$1
PROBE=$2
SHOT=$3

WORK=$(mktemp -d /tmp/qb-e2e-XXXXXX)
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill "$APP_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

export HOME=$WORK/home
mkdir -p "$HOME/Desktop" "$WORK/runtime" "$WORK/tmp"
chmod 700 "$WORK/runtime"
export XDG_RUNTIME_DIR=$WORK/runtime TEMP=$WORK/tmp
unset XDG_CONFIG_HOME XDG_DATA_HOME QT_QPA_PLATFORM AVAHI_COMPAT_NOWARN
printf 'kit' > "$HOME/Desktop/demo.zvkz"
printf 'wav' > "$HOME/Desktop/Loop.wav"
printf 'txt' > "$HOME/Desktop/notes.txt"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs inside the X server's session.
inner() {
  "$QUILLBOX" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  APP_PID=$!

  local wid
  wid=$(timeout 30 xdotool search --sync --name '^Quillbox 0\.9 Beta$' | head -n 1) || fail "no window"
  [ -n "$wid" ] || fail "no window"
  echo "window $wid"

  local geometry
  geometry=$(xdotool getwindowgeometry "$wid")
  echo "$geometry"
  echo "$geometry" | grep -q 'Geometry: 800x600' || fail "size: $geometry"
  # Centred on the 1280 x 1024 screen (no window manager, so no frame).
  echo "$geometry" | grep -q 'Position: 240,212' || fail "position: $geometry"
  [ "$(xdotool getwindowname "$wid")" = "Quillbox 0.9 Beta" ] || fail "title"
  local hints
  hints=$("$PROBE" hints "$wid")
  echo "size hints: $hints"
  [ "$hints" = "min 800x600 max 800x600" ] || fail "not of fixed size: $hints"

  # The share server lists the Desktop folder.
  local listing="" i
  for i in $(seq 1 50); do
    listing=$(curl -s --max-time 2 http://127.0.0.1:3131/ || true)
    [ -n "$listing" ] && break
    sleep 0.2
  done
  echo "$listing"
  printf '%s' "$listing" >"$WORK/listing.xml"
  python3 - "$WORK/listing.xml" <<'PY' || fail "listing"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "dir" and root.get("name") == "/", root.attrib
names = sorted(c.get("name") for c in root if c.tag == "file")
assert names == ["Loop.wav", "demo.zvkz"], names
PY

  # Let the window paint, then take the screenshot.
  sleep 1
  import -window root "$SHOT" || fail "screenshot"
  echo "screenshot: $SHOT"

  "$PROBE" close "$wid" || fail "close request"
  local code=0
  timeout 30 tail --pid="$APP_PID" -f /dev/null || fail "still running after the close request"
  wait "$APP_PID" || code=$?
  APP_PID=""
  echo "exit code $code"
  cat "$WORK/out.txt"
  [ "$code" = 0 ] || fail "exit code $code"
  grep -qx 'quit OK' "$WORK/out.txt" || fail "no quit OK"
  grep -q "^User Preferences: $HOME/" "$WORK/err.txt" || fail "no User Preferences line"
  grep -q '^\[HTTPd\] Server Started on port 3131$' "$WORK/err.txt" || fail "no server start line"
  # The console carries the program's own lines, not the DNS-SD library's warning.
  ! grep -q 'WARNING' "$WORK/err.txt" || fail "library warning on the console"
  echo "PASS"
}

if [ "${INNER:-}" = 1 ]; then
  inner
else
  INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$QUILLBOX" "$PROBE" "$SHOT"
fi
