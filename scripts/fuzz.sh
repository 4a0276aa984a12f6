#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-19 (ASan + UBSan) and runs each one, bounded.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${ORVANE_FUZZ_BUILD_DIR:-build-fuzz}
runs=${ORVANE_FUZZ_RUNS:-20000}
secs=${ORVANE_FUZZ_SECONDS:-30}
jobs=${ORVANE_JOBS:-$(nproc)}
# Targets live in core/fuzz and, for storage and app readers, in fuzz/ (each with corpus/<name>).
shopt -s nullglob
sources=(core/fuzz/fuzz_*.cpp fuzz/fuzz_*.cpp)
[ ${#sources[@]} -gt 0 ] || { echo "fuzz: no targets"; exit 0; }
CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DORVANE_FUZZ=ON -DORVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j "$jobs"
passed=0 failed=0
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  dir=$(dirname "$src")
  corpus=$(mktemp -d)
  [ -d "$dir/corpus/$name" ] && cp -r "$dir/corpus/$name/." "$corpus/"
  if "$build/$dir/$name" -runs="$runs" -max_total_time="$secs" -max_len=4096 "$corpus" >"$build/$name.log" 2>&1; then
    passed=$((passed + 1)); echo "fuzz $name: ok"
  else
    failed=$((failed + 1)); echo "fuzz $name: FAILED"; tail -40 "$build/$name.log"
  fi
  rm -rf "$corpus"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
