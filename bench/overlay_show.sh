#!/usr/bin/env bash
# The overlay's show → mapped and active time under Xvfb and openbox, by hand (not in CI); the
# aim is a median of 200 ms or less.
#   bash bench/overlay_show.sh [build folder] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
program="$build/bench/overlay_show"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash "$here/platform/linux/tests/under_display.sh" "$program" "$out" "${2:-21}"
