#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# Usage: scripts/test.sh [--build-dir DIR] [--sanitize LIST] [--label REGEX] [--target T]... [--no-install]
# With --target, only those targets are built (and --label should pick only their tests).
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

[ "$INSTALL" = 1 ] && bash scripts/install-deps.sh

EXTRA=()
if [ -n "$SANITIZE" ]; then
  EXTRA+=(-DQB_SANITIZE="$SANITIZE" -DQB_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
BUILD_TARGETS="${TARGETS[*]}" bash scripts/build.sh "$BUILD_DIR" "${EXTRA[@]}"

# Qt wants a private runtime folder; the tests get one of their own.
XDG_RUNTIME_DIR=$(mktemp -d /tmp/qb-runtime-XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

ARGS=(--test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600)
[ -n "$LABEL" ] && ARGS+=(-L "$LABEL")
# The tests' servers bind port 3131. Where the system allows it, they run in a network namespace of
# their own, so that a running Quillbox or a second test run never takes the port from them.
if unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' bash ctest "${ARGS[@]}"
else
  ctest "${ARGS[@]}"
fi
