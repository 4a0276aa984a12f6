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
# The page benchmarks are node scripts; they need ui-tests' playwright-core and Chromium.
here=$(cd "$(dirname "$0")/.." && pwd)
# Those that drive the real core find it in the same build folder.
ORVANE_BUILD_DIR=${ORVANE_BUILD_DIR:-$(cd "$build" && pwd)}
export ORVANE_BUILD_DIR
if [ -d "$here/ui-tests/node_modules/playwright-core" ]; then
  for m in "$here"/bench/*.mjs; do
    ORVANE_BENCH_SMALL=1 node "$m" >/dev/null
    echo "bench $(basename "$m"): ran"
  done
fi
# The overlay's show with its real page, under its own X server and window manager (desktop builds).
if [ -x "$build/bench/overlay_show" ] && command -v xvfb-run >/dev/null && command -v openbox >/dev/null; then
  if ! shown=$(bash "$here/bench/overlay_show.sh" "$build" 2 card 2>&1); then
    printf '%s\n' "$shown" >&2
    exit 1
  fi
  echo "bench overlay_show: ran"
fi
