#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a number of seconds
# with memory limits; fails on the first finding.
# Usage: fuzz/run.sh [seconds per target, default 60] [targets at once, default 1] [target...]
# Environment: ZORVEK_FUZZ_BUILD_DIR (default build-fuzz), ZORVEK_FUZZ_RSS_MB
# (2048), ZORVEK_FUZZ_MALLOC_MB (256), ZORVEK_FUZZ_BUILD_JOBS (nproc).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZORVEK_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${1:-60}"
PARALLEL="${2:-1}"
shift $(( $# < 2 ? $# : 2 ))
RSS_MB="${ZORVEK_FUZZ_RSS_MB:-2048}"
MALLOC_MB="${ZORVEK_FUZZ_MALLOC_MB:-256}"

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ not found (Debian package clang)" >&2; exit 2; }

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  GENERATOR=()
  if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" "${GENERATOR[@]}" -DZORVEK_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=CI -DZORVEK_BUILD_BENCH=OFF
fi
cmake --build "$BUILD_DIR" --target zorvek_fuzz --parallel "${ZORVEK_FUZZ_BUILD_JOBS:-$(nproc)}"

if [ $# -gt 0 ]; then TARGETS=("$@"); else mapfile -t TARGETS < "$BUILD_DIR/fuzz/targets.txt"; fi

export QT_QPA_PLATFORM=offscreen
# Findings abort with a stack; Qt's own allocations at exit are no finding.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The call targets talk to a loopback call server, and the records they read
# can name peer addresses that the call then probes: where an unprivileged
# network namespace is at hand, every target runs in one with only loopback.
ISOLATE=()
if command -v unshare >/dev/null 2>&1 && unshare -rn true 2>/dev/null; then
  ISOLATE=(unshare -rn sh -c 'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null; exec "$@"' sh)
fi

run_target() {
  local name="$1"
  local corpus="$BUILD_DIR/fuzz/corpus/$name" findings="$BUILD_DIR/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  # The working corpus grows across runs; the seeds are read beside it.
  if "${ISOLATE[@]}" "$BUILD_DIR/$name" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb="$RSS_MB" \
      -malloc_limit_mb="$MALLOC_MB" -timeout=30 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "$BUILD_DIR/fuzz/seeds/$name" > "$BUILD_DIR/fuzz/$name.log" 2>&1; then
    echo "$name: clean, $(grep -a -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD_DIR/fuzz/$name.log" | grep -o '[0-9]*$') runs"
  else
    echo "$name: FINDING (log $BUILD_DIR/fuzz/$name.log, input in $findings/)"
    return 1
  fi
}

failed=0
running=0
for name in "${TARGETS[@]}"; do
  [ "$failed" -eq 0 ] || break
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
