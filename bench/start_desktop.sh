#!/usr/bin/env bash
# Time to a first drawn window of the desktop program beside its floor, by hand (not in CI). In
# one session (its own Xvfb, openbox and session bus) it starts bench/floor_webview (one GTK
# window, one WebKitGTK view on a blank page) and the program in turn, warm and cold (cold: the
# page cache dropped before the start, which needs root), and reports the medians.
#   bash bench/start_desktop.sh [build folder] [runs per kind] [keep folder] [other build folder]
# With another build folder (an earlier build, say) its program is timed too, alternated with the
# others in the same session (the two programs taking turns at going first), and reported beside
# them as "other".
# What is timed: from the process start to the first screen frame that already shows what the
# window settles on (bench/first_frame.py). It is read from the X server's pixels, the same way
# for both, so it needs nothing from the pages and counts every step to a visible interface:
# loading the program, its data, the web process, the page and its first render. A blank or
# half-built window does not count. The floor also prints its own "drawn" time (its page loaded
# and its window painted), shown beside as a check on the screen reading. The program starts on
# a profile made by one uncounted start before, copied afresh for every run, so every run is the
# same start. The load average is printed before and after: timings on a busy machine move,
# ratios of alternated runs less.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-5}
keep=${3:--}
other=${4:--}
[ "$other" = - ] || [ -x "$other/app/orvane-app" ] || { echo "no $other/app/orvane-app" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR source=desktop_prelude.sh
source "$here/bench/desktop_prelude.sh"
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT

cat > "$inner" <<'INNER'
set -euo pipefail
app=$1; floor=$2; here=$3; runs=$4; keep=$5; other=$6
source "$here/bench/desktop_prelude.sh"
desktop_work
poll() { /usr/bin/python3 "$here/bench/first_frame.py" 1.5 "$@"; }
cold() {
  if [ -w /proc/sys/vm/drop_caches ]; then sync; echo 3 > /proc/sys/vm/drop_caches
  else echo "  (cannot drop the page cache: not root)" >&2; fi
}
program_start() {  # a start on a fresh copy of the prepared profile; $2: the program, else $app
  fresh_profile "$work/template"
  XDG_DATA_HOME="$work/data" poll "$1" "${2:-$app}"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
make_profile "$app" "$work/template"                       # the profile, made once
poll - "$floor" > /dev/null                                # and a first start of each, uncounted
for i in $(seq "$runs"); do
  for mode in warm cold; do
    k=-; [ "$keep" != - ] && [ "$i" = 1 ] && k="$keep/floor-$mode"
    [ "$mode" = cold ] && cold
    echo "floor $mode $(poll "$k" "$floor")" | tee -a "$work/all"
    # With another build the two take turns at running first: the one started right after the
    # floor came out slower warm, by up to a tenth, whichever build it was.
    order=program; [ "$other" != - ] && { [ $((i % 2)) = 1 ] && order="program other" || order="other program"; }
    for who in $order; do
      [ "$mode" = cold ] && cold
      if [ "$who" = program ]; then
        k=-; [ "$keep" != - ] && [ "$i" = 1 ] && k="$keep/program-$mode"
        echo "program $mode $(program_start "$k")" | tee -a "$work/all"
      else
        echo "other $mode $(program_start - "$other/app/orvane-app")" | tee -a "$work/all"
      fi
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for mode in warm cold; do
  f=$(awk -v m="$mode" '$1 == "floor" && $2 == m {print $4}' "$work/all" | median)
  d=$(awk -v m="$mode" '$1 == "floor" && $2 == m && $10 != "" {print $10 / 1000}' "$work/all" | median)
  p=$(awk -v m="$mode" '$1 == "program" && $2 == m {print $4}' "$work/all" | median)
  awk -v m="$mode" -v f="$f" -v d="$d" -v p="$p" -v n="$runs" \
    'BEGIN {printf "%s, median of %d: floor %.3f s (its own drawn %.3f s), program %.3f s, %.2f x the floor\n", m, n, f, d, p, p / f}'
  if [ "$other" != - ]; then
    o=$(awk -v m="$mode" '$1 == "other" && $2 == m {print $4}' "$work/all" | median)
    awk -v m="$mode" -v f="$f" -v o="$o" 'BEGIN {printf "%s, other program %.3f s, %.2f x the floor\n", m, o, o / f}'
  fi
done
INNER

desktop_session "$build" $((runs * 120 + 200)) "$inner" "$runs" "$keep" "$other"
