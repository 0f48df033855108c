#!/usr/bin/env bash
# Configures and builds Quillbox. Usage: scripts/build.sh [BUILD_DIR] [extra cmake options...]
# BUILD_TARGETS="--target a --target b" limits the build to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
WERROR=OFF
if [ "${CI:-}" = "true" ]; then WERROR=ON; fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DQB_WERROR="$WERROR" "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j "$(nproc)" ${BUILD_TARGETS:-}
