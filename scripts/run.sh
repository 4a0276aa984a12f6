#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it: the desktop windows and tray, or,
# where no display is open, the pages on 127.0.0.1 with the address to open printed.
# Arguments go to the program (for example: bash scripts/run.sh --serve 8080).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/deps.sh
elif command -v sudo >/dev/null 2>&1; then
  sudo bash scripts/deps.sh
else
  echo "run.sh: scripts/deps.sh needs root to install packages; continuing with what is installed" >&2
fi
build=${ORVANE_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target orvane-app
exec "$build/app/orvane-app" "$@"
