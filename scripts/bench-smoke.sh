#!/usr/bin/env bash
# Runs every benchmark once at its smallest size, to prove it still works. Figures are taken by hand.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  ORVANE_BENCH_SMALL=1 "$b" --benchmark_min_time=0.01 --benchmark_filter="${ORVANE_BENCH_FILTER:-.}" >/dev/null
  echo "bench $(basename "$b"): ran"
done
# Page benchmarks: node scripts in Chromium, once at their smallest size.
if command -v node >/dev/null && [ -d ui-tests/node_modules/playwright-core ]; then
  for p in bench/pages_*.mjs; do
    ORVANE_BENCH_SMALL=1 node "$p" >/dev/null
    echo "bench $(basename "$p"): ran"
  done
fi
