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
# The pages' benchmarks are node scripts beside them.
for b in "$(dirname "$0")"/../bench/*.mjs; do
  ORVANE_BENCH_SMALL=1 node "$b" >/dev/null
  echo "bench $(basename "$b"): ran"
done
