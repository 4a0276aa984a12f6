#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer build (scripts/sanitizer-build.sh: clang-19, ASan +
# UBSan) and runs each one, bounded.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# Reports name functions and lines through LLVM's symbolizer, which is not on PATH.
[ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
build=${ORVANE_SANITIZE_BUILD_DIR:-build-sanitize}
runs=${ORVANE_FUZZ_RUNS:-20000}
secs=${ORVANE_FUZZ_SECONDS:-30}
# Targets live in core/fuzz and, for storage and app readers, in fuzz/ (each with corpus/<name>).
shopt -s nullglob
sources=(core/fuzz/fuzz_*.cpp fuzz/fuzz_*.cpp)
[ ${#sources[@]} -gt 0 ] || { echo "fuzz: no targets"; exit 0; }
bash scripts/sanitizer-build.sh orvane_fuzz_targets
jobs=${ORVANE_JOBS:-$(nproc)}
# One target a CPU at a time; each writes its verdict to its own file, read in order at the end.
verdicts=$(mktemp -d)
run_target() {
  local src=$1 name dir corpus
  name=$(basename "$src" .cpp)
  dir=$(dirname "$src")
  corpus=$(mktemp -d)
  [ -d "$dir/corpus/$name" ] && cp -r "$dir/corpus/$name/." "$corpus/"
  if "$build/$dir/$name" -runs="$runs" -max_total_time="$secs" -max_len=4096 "$corpus" >"$build/$name.log" 2>&1; then
    echo ok >"$verdicts/$name"
  else
    echo failed >"$verdicts/$name"
  fi
  rm -rf "$corpus"
}
running=0
for src in "${sources[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  run_target "$src" &
  running=$((running + 1))
done
wait
passed=0 failed=0
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  if [ "$(cat "$verdicts/$name" 2>/dev/null)" = ok ]; then
    passed=$((passed + 1)); echo "fuzz $name: ok"
  else
    failed=$((failed + 1)); echo "fuzz $name: FAILED"; tail -40 "$build/$name.log"
  fi
done
rm -rf "$verdicts"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
