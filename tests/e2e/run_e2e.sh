#!/usr/bin/env bash
# The real program under Xvfb with a private HOME:
#  1. without a window manager: the window read back with xdotool and its size hints, a screenshot,
#     the folder listing of the Desktop from port 3131, and a close request that ends the program
#     with code 0 and "quit OK";
#  2. Qt's own options on the command line change nothing: same title, size, place and picture;
#  3. under openbox: the outer window (frame and caption included) is centred on the screen within
#     1 px, and the window manager's close request ends the program with code 0;
#  4. a display that cannot be reached: the toolkit's error line and exit code 1 within 10 s;
#  5. a screen smaller than the framed window (640 x 480 under openbox, and a scale factor of 2 on
#     1280 x 1024): the frame's top-left corner lies on the screen, so the caption stays in reach.
# Usage: run_e2e.sh QUILLBOX X11PROBE SCREENSHOT
set -euo pipefail
QUILLBOX=$1
PROBE=$2
SHOT=$3

WORK=$(mktemp -d /tmp/qb-e2e-XXXXXX)
APP_PID=""
WM_PID=""
cleanup() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then kill "$APP_PID" 2>/dev/null || true; fi
  if [ -n "$WM_PID" ] && kill -0 "$WM_PID" 2>/dev/null; then kill "$WM_PID" 2>/dev/null || true; fi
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

# Starts the program with the given arguments; sets APP_PID and WID.
start_app() {
  "$QUILLBOX" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  APP_PID=$!
  WID=$(timeout 30 xdotool search --sync --name '^Quillbox 0\.9 Beta$' | head -n 1) || fail "no window"
  [ -n "$WID" ] || fail "no window"
  echo "window $WID"
}

# Takes the window's picture into FILE once the window has painted: two grabs in a row alike, and
# more than one colour (a window not yet painted is one flat colour).
settled_picture() {
  local file=$1 previous="$WORK/previous.png" i
  rm -f "$previous"
  for i in $(seq 1 100); do
    import -window "$WID" "$file" || fail "window picture"
    if [ -f "$previous" ] && [ "$(compare -metric AE "$previous" "$file" null: 2>&1 || true)" = 0 ] &&
      [ "$(identify -format '%k' "$file")" -gt 1 ]; then
      return 0
    fi
    cp "$file" "$previous"
    sleep 0.1
  done
  fail "the window's picture did not settle"
}

# Asks the window to close as a window manager does; the program must end with 0 and "quit OK".
close_app() {
  "$PROBE" close "$WID" || fail "close request"
  local code=0
  timeout 30 tail --pid="$APP_PID" -f /dev/null || fail "still running after the close request"
  wait "$APP_PID" || code=$?
  APP_PID=""
  echo "exit code $code"
  cat "$WORK/out.txt"
  [ "$code" = 0 ] || fail "exit code $code"
  grep -qx 'quit OK' "$WORK/out.txt" || fail "no quit OK"
}

# The size, place (no window manager: no frame, centred on 1280 x 1024), title and fixed size.
check_window() {
  local geometry hints
  geometry=$(xdotool getwindowgeometry "$WID")
  echo "$geometry"
  echo "$geometry" | grep -q 'Geometry: 800x600' || fail "size: $geometry"
  echo "$geometry" | grep -q 'Position: 240,212' || fail "position: $geometry"
  [ "$(xdotool getwindowname "$WID")" = "Quillbox 0.9 Beta" ] || fail "title"
  hints=$("$PROBE" hints "$WID")
  echo "size hints: $hints"
  [ "$hints" = "min 800x600 max 800x600" ] || fail "not of fixed size: $hints"
}

inner() {
  # 1. Without a window manager.
  start_app
  check_window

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

  # Once the window has painted, the screenshots.
  settled_picture "$WORK/plain.png"
  import -window root "$SHOT" || fail "screenshot"
  echo "screenshot: $SHOT"
  close_app
  grep -q "^User Preferences: $HOME/" "$WORK/err.txt" || fail "no User Preferences line"
  grep -q '^\[HTTPd\] Server Started on port 3131$' "$WORK/err.txt" || fail "no server start line"
  # The console carries the program's own lines, not the DNS-SD library's warning.
  ! grep -q 'WARNING' "$WORK/err.txt" || fail "library warning on the console"

  # 2. Qt's options on the command line: not one of them reaches Qt.
  start_app -qwindowtitle Hacked -title Hacked -geometry 300x200+10+10 -qwindowgeometry 300x200+10+10 \
    -reverse -style fusion -stylesheet "$WORK/none.qss" -platform offscreen -display :4711 -widgetcount
  check_window
  settled_picture "$WORK/options.png"
  local differing
  differing=$(compare -metric AE "$WORK/plain.png" "$WORK/options.png" null: 2>&1 || true)
  echo "pixels that differ from the plain start: $differing"
  [ "$differing" = 0 ] || fail "the command line changed the window ($differing pixels)"
  close_app

  # 3. Under openbox.
  start_openbox
  start_app
  local frame="" fx fy fw fh sw sh centred=0
  # Up to 20 s: a loaded machine (the suite runs in parallel) can keep the window manager slow.
  for i in $(seq 1 200); do
    frame=$("$PROBE" frame "$WID")
    read -r _ fx fy fw fh _ sw sh <<<"$frame"
    # Framed, and the frame's centre within 1 px of the screen's (no panel: the whole screen is free).
    if [ "$fw" -gt 800 ] && [ $(( (2 * fx + fw - sw) ** 2 )) -le 4 ] && [ $(( (2 * fy + fh - sh) ** 2 )) -le 4 ]; then
      centred=1
      break
    fi
    sleep 0.1
  done
  echo "$frame"
  [ "$centred" = 1 ] || fail "the framed window is not centred: $frame"
  # And it stays there.
  sleep 1
  [ "$("$PROBE" frame "$WID")" = "$frame" ] || fail "the window moved: $("$PROBE" frame "$WID")"
  close_app

  # 5. Twice the size: larger than the screen.
  QT_SCALE_FACTOR=2 start_app
  expect_frame_on_screen
  close_app
  stop_openbox
  echo "PASS"
}

start_openbox() {
  openbox >"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  local i
  for i in $(seq 1 100); do
    "$PROBE" wm && break
    sleep 0.1
  done
  "$PROBE" wm || fail "openbox did not start"
}

stop_openbox() {
  kill "$WM_PID" 2>/dev/null || true
  wait "$WM_PID" 2>/dev/null || true
  WM_PID=""
}

# The framed window is larger than the screen; its frame's top-left corner lies on the screen (no
# panel: the whole screen is free), and stays there.
expect_frame_on_screen() {
  local frame="" fx fy fw fh sw sh i placed=0
  # Up to 20 s: a loaded machine (the suite runs in parallel) can keep the window manager slow.
  for i in $(seq 1 200); do
    frame=$("$PROBE" frame "$WID")
    read -r _ fx fy fw fh _ sw sh <<<"$frame"
    if [ "$fw" -gt "$sw" ] || [ "$fh" -gt "$sh" ]; then
      if [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ "$fx" -lt "$sw" ] && [ "$fy" -lt "$sh" ]; then
        placed=1
        break
      fi
    fi
    sleep 0.1
  done
  echo "$frame"
  [ "$placed" = 1 ] || fail "the frame's top-left corner is off the screen: $frame"
  sleep 1
  frame=$("$PROBE" frame "$WID")
  read -r _ fx fy fw fh _ sw sh <<<"$frame"
  [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] || fail "the window moved off the screen: $frame"
}

# 5. A screen smaller than the window.
small() {
  start_openbox
  start_app
  expect_frame_on_screen
  close_app
  stop_openbox
  echo "PASS (small screen)"
}

# 4. A display that cannot be reached (checked before the X server of the run exists).
unreachable() {
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  local platform code start elapsed
  for platform in "" xcb; do
    start=$(date +%s%N)
    code=0
    env DISPLAY=:$n ${platform:+QT_QPA_PLATFORM=$platform} timeout 10 "$QUILLBOX" >"$WORK/out.txt" 2>"$WORK/err.txt" ||
      code=$?
    elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "DISPLAY=:$n QT_QPA_PLATFORM=$platform: exit code $code after $elapsed ms"
    cat "$WORK/err.txt"
    [ "$code" = 1 ] || fail "unreachable display: exit code $code"
    grep -q "^Error: the GUI toolkit cannot start (could not connect to display :$n)$" "$WORK/err.txt" ||
      fail "unreachable display: no error line"
    [ ! -s "$WORK/out.txt" ] || fail "unreachable display: standard output"
  done
}

if [ "${INNER:-}" = 1 ]; then
  inner
elif [ "${INNER:-}" = small ]; then
  small
else
  unreachable
  INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$QUILLBOX" "$PROBE" "$SHOT"
  INNER=small xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" bash "$0" "$QUILLBOX" "$PROBE" "$SHOT"
fi
