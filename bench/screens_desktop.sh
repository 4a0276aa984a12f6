#!/usr/bin/env bash
# The heavy screens of the desktop program with the web process's JavaScript JIT and without it
# (JSC_useJIT=0, which the web process reads from the environment it inherits), by hand (not
# in CI). In one session (its own Xvfb, openbox and session bus) it seeds a profile of 300 open
# tasks and 2,000 notes, then in turn, with and without the JIT: starts the program, opens the
# tasks, notes and statistics screens from the sections menu and times each from the click to
# the first frame that shows what the screen settles on (bench/first_frame.py), and reads PSS and
# USS of the process tree after them. Prints the medians and the ratios.
#   bash bench/screens_desktop.sh [build folder] [runs per kind]
# The menu's places are those of the main window at its first size (1100 x 720 on 1280 x 800,
# placed by openbox); a screen that does not change after its click reads as "first none".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-3}
app="$build/app/orvane-app"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat > "$out/measure.sh" <<'INNER'
set -euo pipefail
app=$1; runs=$2; here=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
poll() { /usr/bin/python3 "$here/bench/first_frame.py" 1.5 - "$@"; }
tree() { local p=$1; echo "$p"; for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done; }
memory() {  # "PSS USS" of the tree in KiB
  local pss=0 uss=0 a b
  for p in $(tree "$1"); do
    read -r a b < <(awk '/^Pss:/ {p=$2} /^Private_(Clean|Dirty|Hugetlb):/ {u+=$2} END {print p+0, u+0}' \
      /proc/"$p"/smaps_rollup 2>/dev/null || echo "0 0")
    pss=$((pss + a)); uss=$((uss + b))
  done
  echo "$pss $uss"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

mkdir -p "$work/template"
{
  echo '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"en"}}'
  for i in $(seq 300); do printf '{"id":%d,"cmd":"tasks_create","args":{"title":"Task %d","estimate":%d}}\n' $((i + 1)) "$i" $((i % 5 + 1)); done
  for i in $(seq 2000); do printf '{"id":%d,"cmd":"notes_create","args":{"title":"Note %d","body":"line one\\nline two %d"}}\n' $((i + 301)) "$i" "$i"; done
} | XDG_DATA_HOME="$work/template" "$app" --headless > "$work/seeded" 2>/dev/null
[ "$(grep -c '"ok":' "$work/seeded")" = 2301 ] || { echo "seeding failed: $(grep -vm1 '"ok":' "$work/seeded")" >&2; exit 1; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  for jit in on off; do
    rm -rf "$work/data" && cp -a "$work/template" "$work/data"
    if [ "$jit" = on ]; then XDG_DATA_HOME="$work/data" "$app" >/dev/null 2>&1 &
    else JSC_useJIT=0 XDG_DATA_HOME="$work/data" "$app" >/dev/null 2>&1 & fi
    pid=$!
    sleep 1
    poll true > /dev/null  # until the start has drawn
    line="$jit"
    for screen in tasks:198 notes:253 statistics:308; do
      poll xdotool mousemove 205 83 click 1 > /dev/null  # the sections menu
      line+=" ${screen%%:*} $(poll xdotool mousemove 200 "${screen#*:}" click 1 | awk '{print $2}')"
    done
    read -r pss uss < <(memory "$pid")
    echo "$line pss $pss uss $uss" | tee -a "$work/all"
    kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for field in tasks notes statistics pss uss; do
  on=$(awk -v f="$field" '$1 == "on" {for (i = 2; i < NF; i += 2) if ($i == f) print $(i + 1)}' "$work/all" | median)
  off=$(awk -v f="$field" '$1 == "off" {for (i = 2; i < NF; i += 2) if ($i == f) print $(i + 1)}' "$work/all" | median)
  awk -v f="$field" -v a="$on" -v b="$off" -v n="$runs" \
    'BEGIN {printf "%-10s median of %d: JIT on %s, off %s, off / on %.3f\n", f, n, a, b, b / a}'
done
INNER

ORVANE_DISPLAY_TIMEOUT=$((runs * 200 + 300)) \
  bash "$here/platform/linux/tests/under_display.sh" bash "$out" "$out/measure.sh" "$app" "$runs" "$here" 2>/dev/null
