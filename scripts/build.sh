#!/usr/bin/env bash
# Configures and builds Quillbox. Usage: scripts/build.sh [BUILD_DIR] [extra cmake options...]
# Every configure states the build type, the sanitizers and which of the tests and benchmarks are
# built, so nothing of an earlier configure stays behind in the cache; the extra options come last
# and win. Environment: JOBS (default: every core) parallel build jobs; BUILD_TARGETS="--target a
# --target b" limits the build to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
JOBS=${JOBS:-$(nproc)}
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DQB_WERROR="$WERROR" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE= -DQB_FUZZ=OFF -DQB_TESTS=ON -DQB_BENCH=ON \
  "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j "$JOBS" ${BUILD_TARGETS:-}
