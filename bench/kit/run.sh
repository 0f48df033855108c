#!/usr/bin/env bash
# Builds the kit benchmark and runs it: kit generation against `zip -6` and python's zipfile on 16
# samples of 8 MiB; peak memory through GNU time.
# Usage: bench/kit/run.sh [BUILD_DIR] [REPS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build-bench}
REPS=${2:-5}
for t in /usr/bin/zip /usr/bin/time /usr/bin/python3; do
  [ -x "$t" ] || { echo "$t is needed: apt-get install zip time python3" >&2; exit 1; }
done
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target kit_bench >/dev/null
WORK=$(mktemp -d /tmp/kit-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$BUILD_DIR/bench/kit/kit_bench" "$WORK" "$REPS"
