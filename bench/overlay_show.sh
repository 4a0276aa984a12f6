#!/usr/bin/env bash
# The overlay's show → mapped and active time under Xvfb and openbox; the aim is a median of
# 200 ms or less. With a mode, the real overlay page too: show → card drawn and on screen, the
# first show of the run (its window made then) apart from the later ones, in the same run.
# Figures are taken by hand; scripts/bench-smoke.sh runs "2 card" once to prove it still works.
#   bash bench/overlay_show.sh [build folder] [rounds] [card | card-prepared | card-start]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
program="$build/bench/overlay_show"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mode=()
[ -n "${3:-}" ] && mode=("$3")
bash "$here/platform/linux/tests/under_display.sh" "$program" "$out" "${mode[@]}" "${2:-21}"
