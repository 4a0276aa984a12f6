#!/usr/bin/env bash
# Configures the one clang-19 build with AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer's coverage hooks, and builds the targets named. The sanitized test programs
# (scripts/sanitize.sh) and the fuzz targets (scripts/fuzz.sh) share its libraries, so no source
# is compiled twice for them. The desktop host and the benchmarks are left out; their code is
# covered by the ordinary build.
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
# -O0 with line tables: reports name file and line, and the build takes two thirds of the time it
# takes at the sanitizers' usual -O1, while the tests run about a fifth longer.
CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_DESKTOP=OFF -DORVANE_FUZZ=ON -DORVANE_WERROR=ON -DORVANE_TEST_FLAGS="-O0;-gline-tables-only" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target "$@"
