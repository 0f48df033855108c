#!/usr/bin/env bash
# Fuzzes the web-server kit's request reader, path cleaning and whole connections (through their
# transport, without a socket) with libFuzzer for a bounded time.
# Usage: scripts/fuzz-httpd.sh [seconds]   (default 60; environment FUZZ_BUILD_DIR moves the build)
# Exits non-zero when a kept regression input fails or the fuzzer finds a crash; a new finding is
# left in the build folder's artifacts/ to be fixed and copied into tests/httpd/fuzz/regressions/.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_TO_RUN="${1:-60}"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz-httpd}"
FUZZ_DIR="$ROOT/tests/httpd/fuzz"

# The tests' packages, and clang with its libFuzzer runtime.
bash "$ROOT/scripts/install-deps.sh" test clang libclang-rt-dev
cmake -S "$ROOT" -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DQB_SANITIZE=address,undefined -DQB_FUZZ=ON -DQB_TESTS=ON -DQB_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target qb_httpd_fuzz

FUZZER="$BUILD/tests/httpd/fuzz/qb_httpd_fuzz"
ARTIFACTS="$BUILD/artifacts"
WORK_CORPUS="$BUILD/corpus"
mkdir -p "$ARTIFACTS" "$WORK_CORPUS"

# Every input that once failed must keep passing.
shopt -s nullglob
regressions=("$FUZZ_DIR"/regressions/*)
if [ "${#regressions[@]}" -gt 0 ]; then
  echo "Replaying ${#regressions[@]} regression input(s)"
  "$FUZZER" -runs=1 "${regressions[@]}"
fi

# New inputs go to the build folder's corpus; the kept corpus is only read.
echo "Fuzzing for ${SECONDS_TO_RUN} s"
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$ARTIFACTS/" -print_final_stats=1 \
  "$WORK_CORPUS" "$FUZZ_DIR/corpus"
echo "No finding"
