#!/usr/bin/env bash
# Runs the encrypting-layer benchmark and the SQLCipher benchmark side by side
# and prints each workload's time relative to plain SQLite.
#   bench/bench_securefs_compare.sh [build-dir] [scratch-dir]
# The scratch directory holds the database files (default /tmp; a tmpfs such
# as /dev/shm takes the disk's sync latency out of the comparison).
set -euo pipefail

BUILD_DIR="${1:-build}"
export BENCH_DIR="${2:-/tmp}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT

"$BUILD_DIR/bench/bench_securefs" --benchmark_format=json --benchmark_out="$OUT/layer.json" \
  --benchmark_out_format=json >/dev/null
"$BUILD_DIR/bench/bench_securefs_sqlcipher" --benchmark_format=json --benchmark_out="$OUT/cipher.json" \
  --benchmark_out_format=json >/dev/null

python3 - "$OUT/layer.json" "$OUT/cipher.json" <<'PY'
import json, re, sys
runs = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        m = re.match(r"BM_(\w+?)_(Plain|Securefs|SQLCipher)", b["name"])
        if m:
            runs.setdefault(m.group(1), {})[m.group(2)] = (b["real_time"], b["cpu_time"])
print(f"{'workload':<14}{'engine':<11}{'real ms':>10}{'cpu ms':>10}{'real/plain':>12}{'cpu/plain':>11}")
for workload, engines in runs.items():
    plain = engines.get("Plain")
    for engine in ("Plain", "Securefs", "SQLCipher"):
        if engine not in engines:
            continue
        real, cpu = engines[engine]
        ratio = f"{real / plain[0]:>12.2f}{cpu / plain[1]:>11.2f}" if plain else ""
        print(f"{workload:<14}{engine:<11}{real:>10.1f}{cpu:>10.1f}{ratio}")
PY
