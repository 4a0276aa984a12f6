#!/usr/bin/env bash
# Builds the C++ test programs of core, storage, platform and app with clang-19 under AddressSanitizer
# and UndefinedBehaviorSanitizer, in a folder of their own, and runs them once. The desktop host
# and the benchmarks are left out to keep the run inside the CI budget; their code is covered by
# the ordinary build and by the fuzz targets.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${ORVANE_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=${ORVANE_JOBS:-$(nproc)}
# clang 19 flags a deprecated call inside GCC 12's own <algorithm> (stable_sort's buffer).
# Boost 1.74's error categories are constant objects whose vptr the vptr check does not see,
# so every asio error would stop the program: that one check is left out.
flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
flags+=" -Wno-deprecated-declarations"
CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_DESKTOP=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target core_tests storage_tests platform_tests app_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only the programs built here run. The descriptor-exhaustion test counts the serving
# process's processor time and its recovery, which the sanitizers' own work distorts; the
# ordinary build runs it.
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600 -E '_NOT_BUILT$|OutOfDescriptors')
