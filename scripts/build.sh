#!/usr/bin/env bash
# Installs the Debian packages, configures and builds everything.
# Usage: scripts/build.sh [extra cmake -D options...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZORVEK_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/install-deps.sh"

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
if [ -f "$BUILD_DIR/CMakeCache.txt" ]; then GENERATOR=(); fi

cmake -S "$ROOT" -B "$BUILD_DIR" "${GENERATOR[@]}" -DZORVEK_WERROR=ON "$@"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

# What the compiler cache served (its directory is the build tree's own unless
# CCACHE_DIR is set; see cmake/ccache.cmake).
if command -v ccache >/dev/null 2>&1; then
  CCACHE_DIR="${CCACHE_DIR:-$BUILD_DIR/ccache}" ccache --show-stats 2>/dev/null || true
fi
