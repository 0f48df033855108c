#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillbox. Without a display it runs on Qt's offscreen
# platform, so the sharing service still serves the Desktop folder on port 3131.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
exec ./build/quillbox "$@"
