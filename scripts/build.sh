#!/usr/bin/env bash
# Configures and builds Quillbox. Usage: scripts/build.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DQB_WERROR="$WERROR" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
