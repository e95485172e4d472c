#!/usr/bin/env bash
# Installs the Debian packages, builds everything and runs every test headless.
# Usage: scripts/test.sh [extra cmake -D options...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZORVEK_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/build.sh" "$@"

export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
