#!/usr/bin/env bash
# Installs the Debian packages, builds everything and runs every test headless.
# Usage: scripts/test.sh [extra cmake -D options...], for example
# -DCMAKE_BUILD_TYPE=RelWithDebInfo or -DZORVEK_UNITY=OFF.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZORVEK_BUILD_DIR:-$ROOT/build}"

# The CI build type (light optimisation, no debug information) unless the
# caller names another; later -D options win.
bash "$ROOT/scripts/build.sh" -DCMAKE_BUILD_TYPE=CI "$@"

export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
