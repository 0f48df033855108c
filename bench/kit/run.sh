#!/usr/bin/env bash
# Builds the kit benchmark and runs it: kit generation against `zip -6` and python's zipfile on 16
# samples of 8 MiB; peak memory through GNU time.
# Usage: bench/kit/run.sh [BUILD_DIR] [REPS]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build-bench}
REPS=${2:-5}
# The peers: zip, python's zipfile, and GNU time for peak memory.
bash scripts/install-deps.sh run zip time python3
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_SANITIZE= -DQB_FUZZ=OFF \
  -DQB_TESTS=OFF -DQB_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target kit_bench >/dev/null
WORK=$(mktemp -d /tmp/kit-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$BUILD_DIR/bench/kit/kit_bench" "$WORK" "$REPS"
