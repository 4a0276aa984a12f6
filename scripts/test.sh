#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the desktop, packaging and
# display tests in a packager's Release build (-O3, so its warnings are checked on the way), the
# C++ unit tests under ASan and UBSan (built there only, so no test is compiled twice), the bounded
# fuzz runs, each benchmark once at its smallest size, and the browser tests against the Release
# program. Warnings are errors here.
# At the end it prints each phase's wall time and CPU time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh
# nproc follows the CPUs this process may use (taskset), so every job count below does too.
jobs=$(nproc)
export ORVANE_JOBS=$jobs
build=${ORVANE_BUILD_DIR:-build}
# The compiler cache hits from a clone in another folder too.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
# ...and takes the users of a precompiled header (the sanitizer build's tests).
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

phases=()
# phase NAME COMMAND...: runs the command and notes its wall and CPU seconds (children included);
# a failing phase ends the run, and the figures so far are printed all the same.
phase() {
  local name=$1 t status=0 user sys
  shift
  t=$(mktemp)
  local start=$SECONDS
  /usr/bin/time -f '%U %S' -o "$t" "$@" || status=$?
  read -r user sys < <(tail -n 1 "$t")
  rm -f "$t"
  phases+=("$(printf '%-24s %6d s wall %8.0f s CPU' "$name" $((SECONDS - start)) "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")$([ "$status" = 0 ] || echo "  FAILED")")
  return "$status"
}
print_phases() {
  [ ${#phases[@]} -gt 0 ] || return 0
  echo "phases ($jobs CPUs; the -O3 warnings check is the build itself):"
  printf '  %s\n' "${phases[@]}"
}
trap print_phases EXIT

phase build bash -c "cmake -S . -B '$build' -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON \
  -DORVANE_UNIT_TESTS=OFF >/dev/null && cmake --build '$build' -j $jobs"

# A browser and often a served program per test file: half the CPUs (at least two) keeps the pages'
# timing steady.
pages=$((jobs / 2 > 2 ? jobs / 2 : 2))
# The desktop tests and the browser suite mostly wait on displays, compositors and pages: the
# sanitizer build runs beside them at idle priority (CPU and disk), on the time they leave, with
# the CPUs the pages do not take (at least two), so its compilers never hold a test up.
san_log=$(mktemp)
san_phase=$(mktemp)
san_jobs=$((jobs - pages > 2 ? jobs - pages : 2))
(
  export ORVANE_JOBS=$san_jobs
  phase "sanitizer build (beside)" ionice -c 3 chrt --idle 0 \
    bash scripts/sanitizer-build.sh core_tests storage_tests platform_tests app_tests orvane_fuzz_targets \
    >"$san_log" 2>&1 && status=0 || status=$?
  echo "${phases[-1]}" >"$san_phase"
  exit "$status"
) &
san_pid=$!
# The sanitizer build's result, once: its phase line, and its log when it failed.
san_done() {
  [ -n "${san_pid:-}" ] || return 0
  local status=0
  wait "$san_pid" || status=$?
  san_pid=
  [ -s "$san_phase" ] && phases+=("$(cat "$san_phase")")
  [ "$status" = 0 ] || { echo "sanitizer build failed:"; tail -n 60 "$san_log"; }
  rm -f "$san_log" "$san_phase"
  return "$status"
}
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
# A phase failing before it ends stops the build beside it too.
trap 'status=$?; if [ -n "${san_pid:-}" ]; then kill_tree "$san_pid"; wait "$san_pid" 2>/dev/null || true; fi; print_phases; exit $status' EXIT

phase "desktop+package tests" bash -c "cd '$build' && ctest -j $jobs --output-on-failure --timeout 300 -E '_NOT_BUILT$'"
if [ -f ui-tests/package.json ]; then
  phase "browser suite" bash -c "cd ui-tests && ORVANE_BUILD_DIR='$here/$build' node --test --test-concurrency=$pages 2>&1"
fi
san_done
phase "sanitizer unit tests" bash scripts/sanitize.sh
phase fuzz bash scripts/fuzz.sh
phase benchmarks bash scripts/bench-smoke.sh "$build"
