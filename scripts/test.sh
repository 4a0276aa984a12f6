#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: C++ (CTest), the C++ tests
# again under ASan and UBSan, the bounded fuzz runs, each benchmark once at its smallest size, and
# the browser tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh
jobs=$(nproc)
build=${ORVANE_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300)

bash scripts/sanitize.sh
bash scripts/fuzz.sh
bash scripts/bench-smoke.sh "$build"

if [ -f ui-tests/package.json ]; then
  (cd ui-tests && ORVANE_BUILD_DIR="$here/$build" node --test --test-concurrency=2 2>&1)
fi
