#!/usr/bin/env bash
# Builds the C++ test programs of core, storage, platform and app in the sanitizer build
# (scripts/sanitizer-build.sh) and runs them: the test script's one run of them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# Reports name functions and lines through LLVM's symbolizer, which is not on PATH.
[ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
build=${ORVANE_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=${ORVANE_JOBS:-$(nproc)}
bash scripts/sanitizer-build.sh core_tests storage_tests platform_tests app_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only the programs built here run.
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600 -E '_NOT_BUILT$')
