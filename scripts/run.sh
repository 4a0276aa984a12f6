#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it: the desktop windows and tray, or,
# where no display is open, the pages on 127.0.0.1 with the address to open printed.
# Arguments go to the program (for example: bash scripts/run.sh --serve 8080).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh
build=${ORVANE_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target orvane-app
exec "$build/app/orvane-app" "$@"
