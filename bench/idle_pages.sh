#!/usr/bin/env bash
# Where the idle desktop program's memory goes beside its floor, by hand (root, not in CI). In one
# session (its own Xvfb, openbox and session bus), as bench/idle_desktop.sh does, it settles the
# floor and then each program given, main window shown and then closed into the tray, and saves
# each tree's distinct pages (bench/tree_pages.py) to the output folder as floor.json,
# shown<n>.json and hidden<n>.json, then prints each phase's total and its ratio to the floor's
# and the mappings that differ for the first program. Unlike PSS, these figures do not move with
# what other sessions of the machine map.
#   bash bench/idle_pages.sh <output folder> <build folder> <program>...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
floor="$2/bench/floor_webview"
shift 2
[ -x "$floor" ] || { echo "no $floor: build first" >&2; exit 1; }
for p in "$@"; do [ -x "$p" ] || { echo "no program $p" >&2; exit 1; }; done
mkdir -p "$out"
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat > "$inner" <<'INNER'
set -euo pipefail
tool=$1; out=$2; floor=$3
shift 3
tree() { local p=$1; echo "$p"; for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done; }
cpu_ns() {
  local sum=0 v p t
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do v=$(awk '{print $1}' "$t/schedstat" 2>/dev/null || echo 0); sum=$((sum + ${v:-0})); done
  done
  echo "$sum"
}
settle() {  # until 2 s cost the tree under 10 ms of CPU (at most 60 s), then 10 s more
  local prev now
  prev=$(cpu_ns "$1")
  for _ in $(seq 30); do
    sleep 2
    now=$(cpu_ns "$1")
    [ $((now - prev)) -lt 10000000 ] && break
    prev=$now
  done
  sleep 10
}
wait_window() { for _ in $(seq 200); do wmctrl -l 2>/dev/null | grep -q "$1" && return 0; sleep 0.1; done; }
"$floor" >/dev/null 2>&1 &
pid=$!
wait_window floor; settle "$pid"
python3 "$tool" save "$out/floor.json" $(tree "$pid")
kill "$pid"; wait "$pid" 2>/dev/null || true
n=0
for program in "$@"; do
  n=$((n + 1))
  "$program" >/dev/null 2>&1 &
  pid=$!
  wait_window .; settle "$pid"
  python3 "$tool" save "$out/shown$n.json" $(tree "$pid")
  wmctrl -c "$(wmctrl -l | awk 'NR==1 {$1=$2=$3=""; sub(/^ +/, ""); print}')"
  settle "$pid"
  python3 "$tool" save "$out/hidden$n.json" $(tree "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "${XDG_DATA_HOME:?}"/* "${XDG_CONFIG_HOME:?}"/* "${XDG_CACHE_HOME:?}"/* 2>/dev/null || true
done
INNER
ORVANE_DISPLAY_TIMEOUT=$((200 + 200 * $#)) bash "$here/platform/linux/tests/under_display.sh" bash "$out/session" \
  "$inner" "$here/bench/tree_pages.py" "$out" "$floor" "$@" 2>/dev/null | grep -v "^SpiRegistry" || true
for phase in shown hidden; do
  for ((i = 1; i <= $#; i++)); do
    [ -f "$out/$phase$i.json" ] || continue
    printf '%s %s: ' "$phase" "${!i}"
    python3 "$here/bench/tree_pages.py" compare "$out/floor.json" "$out/$phase$i.json" -1
  done
done
[ -f "$out/shown1.json" ] && python3 "$here/bench/tree_pages.py" compare "$out/floor.json" "$out/shown1.json"
