#!/usr/bin/env bash
# Installs what building and running need, builds the program, and starts it. Without a display it
# runs on Qt's offscreen platform, so the sharing service still serves the Desktop folder on port
# 3131. Run it as the user who will use the program: the Desktop, and the files that uploads may or
# may not replace, are that user's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
bash scripts/build.sh build -DQB_TESTS=OFF -DQB_BENCH=OFF
exec ./build/quillbox "$@"
