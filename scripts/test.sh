#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: C++ (CTest, the packaging
# tests among them), the C++ tests again under ASan and UBSan, the -O3 compile check, the bounded
# fuzz runs, each benchmark once at its smallest size, and the browser tests. Warnings are errors here.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh
jobs=$(nproc)
build=${ORVANE_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300)

bash scripts/sanitize.sh

# A packager's Release build optimises harder and warns differently: the core, storage and app
# libraries once more at -O3, compiled only (no tests, no linking, no other library).
o3=${ORVANE_O3_BUILD_DIR:-build-o3}
cmake -S . -B "$o3" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON -DORVANE_DESKTOP=OFF \
  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON >/dev/null
cmake --build "$o3" -j "$jobs" --target orvane_core orvane_storage orvane_app
echo "release compile check: ok"

bash scripts/fuzz.sh
bash scripts/bench-smoke.sh "$build"

if [ -f ui-tests/package.json ]; then
  (cd ui-tests && ORVANE_BUILD_DIR="$here/$build" node --test --test-concurrency=2 2>&1)
fi
