#!/usr/bin/env bash
# Typing into the real desktop window (WebKitGTK under Xvfb, software rendering), by hand (not in
# CI): 40 characters at 25 a second into the new-task dialog's title with xdotool, then a click on
# "Создать задачу" at once; the same typing into bench/floor_webview's one field. Per run it
# prints each key's latency from the X server's pixels (bench/input_desktop.py: the key sent to
# the first changed frame of the field) as median and 95th percentile, and, for the program, the
# title stored in the profile and how many of the 40 characters it kept.
#   bash bench/input_desktop.sh [build folder] [runs] [shot folder]
# The places are those of the main window at its first size (1100 x 720 on 1280 x 800, placed
# by openbox); a shot folder keeps the screen before and after the first run of each.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-3}
keep=${3:--}
app="$build/app/orvane-app"
floor="$build/bench/floor_webview"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
[ -x "$floor" ] || { echo "no $floor: build first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat > "$out/measure.sh" <<'INNER'
set -euo pipefail
app=$1; floor=$2; runs=$3; keep=$4; here=$5
text="Two weeks in Portugal, early June by sea"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shown() { timeout 30 xdotool search --sync --onlyvisible --pid "$1" >/dev/null 2>&1 || true; }  # its window is mapped
typing() { /usr/bin/python3 "$here/bench/input_desktop.py" "$@" 640 300 855 628 "$text"; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  k=-; [ "$keep" != - ] && [ "$i" = 1 ] && k="$keep/floor" && mkdir -p "$k"
  "$floor" --input >/dev/null 2>&1 &
  pid=$!
  shown "$pid"; sleep 2
  echo "floor   $(typing "$k")"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true

  rm -rf "$work/data"
  XDG_DATA_HOME="$work/data" "$app" >/dev/null 2>&1 &
  pid=$!
  shown "$pid"; sleep 4
  xdotool mousemove 205 83 click 1; sleep 1.5   # the sections menu
  xdotool mousemove 200 198 click 1; sleep 2    # the tasks
  xdotool mousemove 455 347 click 1; sleep 2    # "Новая задача"
  k=-; [ "$keep" != - ] && [ "$i" = 1 ] && k="$keep/program" && mkdir -p "$k"
  line=$(typing "$k")
  sleep 2
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  db=$(find "$work/data" -name guest.db | head -1)
  title=$(/usr/bin/sqlite3 "$db" "SELECT title FROM tasks ORDER BY rowid DESC LIMIT 1;" 2>/dev/null || true)
  kept=$(/usr/bin/python3 -c 'import sys
a, b = sys.argv[1], sys.argv[2]
n = 0
while n < min(len(a), len(b)) and a[n] == b[n]: n += 1
print(n)' "$text" "$title")
  echo "program $line saved $kept of ${#text} \"$title\""
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
INNER

ORVANE_DISPLAY_TIMEOUT=$((runs * 60 + 60)) \
  bash "$here/platform/linux/tests/under_display.sh" bash "$out" "$out/measure.sh" "$app" "$floor" "$runs" "$keep" "$here" 2>/dev/null
