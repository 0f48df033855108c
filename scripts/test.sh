#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Run it as the user who will use the
# program; tests that need root say so and are skipped.
# Usage: scripts/test.sh [--build-dir DIR] [--sanitize LIST] [--label REGEX] [--target T]... [--no-install]
# With --target, only those targets are built (and --label should pick only their tests).
# Environment: JOBS (default: every core) for the build and for ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build
SANITIZE=""
LABEL=""
TARGETS=()
INSTALL=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD_DIR=$2; shift 2 ;;
    --sanitize) SANITIZE=$2; shift 2 ;;
    --label) LABEL=$2; shift 2 ;;
    --target) TARGETS+=(--target "$2"); shift 2 ;;
    --no-install) INSTALL=0; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

if [ "$INSTALL" = 1 ]; then bash scripts/install-deps.sh test; fi
JOBS=${JOBS:-$(nproc)}
export JOBS

# Stated in full either way, so that a sanitizer build leaves nothing behind for a plain one.
if [ -n "$SANITIZE" ]; then
  CONFIG=(-DQB_SANITIZE="$SANITIZE" -DCMAKE_BUILD_TYPE=Debug -DQB_TESTS=ON -DQB_BENCH=OFF)
else
  CONFIG=(-DQB_SANITIZE= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_TESTS=ON -DQB_BENCH=ON)
fi
BUILD_TARGETS="${TARGETS[*]}" bash scripts/build.sh "$BUILD_DIR" "${CONFIG[@]}"

# Qt wants a private runtime folder; the tests get one of their own.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/qb-runtime-XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

ARGS=(--test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600)
if [ -n "$LABEL" ]; then ARGS+=(-L "$LABEL"); fi
# The tests' servers bind port 3131. Where the system allows it, they run in a network namespace of
# their own, so that a running Quillbox or a second test run never takes the port from them. A
# normal user gets one through a user namespace, and then runs the tests under its own user ID
# again (a second user namespace), so that they see the user they run as.
status=0
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' bash ctest "${ARGS[@]}" || status=$?
elif [ "$(id -u)" -ne 0 ] &&
  unshare -U -r -n sh -c 'ip link set lo up && exec unshare -U --map-user="$1" --map-group="$2" true' \
    sh "$(id -u)" "$(id -g)" 2>/dev/null; then
  unshare -U -r -n bash -c 'ip link set lo up && exec unshare -U --map-user="$1" --map-group="$2" "${@:3}"' \
    bash "$(id -u)" "$(id -g)" ctest "${ARGS[@]}" || status=$?
else
  echo "No network namespace of its own: the tests need port 3131 free on this machine." >&2
  ctest "${ARGS[@]}" || status=$?
fi

# Why each skipped test was skipped, which ctest keeps in its log only.
LOG="$BUILD_DIR/Testing/Temporary/LastTest.log"
if [ -f "$LOG" ]; then
  why=$(awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
             reason { print "  " name ": " $0; reason = 0 }
             /: Skipped$/ { reason = 1 }
             /^SKIPPED: / { print "  " name ": " substr($0, 10) }' "$LOG")
  if [ -n "$why" ]; then printf 'Skipped, and why:\n%s\n' "$why"; fi
fi
exit "$status"
