#!/usr/bin/env bash
# Memory and CPU of the idle desktop program, by hand (not in CI): the process tree's PSS
# (orvane-app and its web processes) and its CPU share over 60 s with the main window shown,
# then 60 s with it closed into the tray. Runs under its own Xvfb, openbox and session bus.
#   bash bench/idle_desktop.sh [build folder] [seconds per phase]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
secs=${2:-60}
app="$build/app/orvane-app"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
command -v wmctrl >/dev/null || { echo "wmctrl is missing: bash scripts/deps.sh" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat > "$out/measure.sh" <<'INNER'
set -euo pipefail
app=$1; secs=$2
"$app" >/dev/null 2>&1 &
pid=$!
tree() {  # the program and every descendant
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
pss_kib() {
  local sum=0
  for p in $(tree "$pid"); do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
ticks() {
  local sum=0
  for p in $(tree "$pid"); do
    v=$(awk '{print $14 + $15}' /proc/"$p"/stat 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
phase() {
  local name=$1 t0 t1 peak=0 now
  t0=$(ticks)
  for _ in $(seq "$secs"); do
    sleep 1
    now=$(pss_kib)
    [ "$now" -gt "$peak" ] && peak=$now
  done
  t1=$(ticks)
  hz=$(getconf CLK_TCK)
  printf '%-12s PSS now %6d KiB  peak %6d KiB  CPU %s%%  (%d processes)\n' "$name" "$(pss_kib)" "$peak" \
    "$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$secs" 'BEGIN {printf "%.2f", 100 * d / hz / s}')" \
    "$(tree "$pid" | wc -l)"
}
for _ in $(seq 100); do wmctrl -l 2>/dev/null | grep -q . && break; sleep 0.1; done
sleep 5  # pages loaded
phase "main shown"
wmctrl -c "$(wmctrl -l | awk 'NR==1 {$1=$2=$3=""; sub(/^ +/, ""); print}')"
sleep 1
phase "main hidden"
kill "$pid"
wait "$pid" 2>/dev/null || true
INNER

bash "$here/platform/linux/tests/under_display.sh" bash "$out" "$out/measure.sh" "$app" "$secs" 2>/dev/null
