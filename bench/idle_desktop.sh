#!/usr/bin/env bash
# Memory and CPU of the idle desktop program beside its floor, by hand (not in CI). In one session
# (its own Xvfb, openbox and session bus) it measures the floor (bench/floor_webview: one GTK
# window, one WebKitGTK view on a blank page), then the program with its main window shown and
# with it closed into the tray. Each measure starts only when start-up has ended (2 s in a row
# under 10 ms of CPU for the whole process tree), then reports over the phase: PSS, USS and
# anonymous PSS of the tree, CPU per thread from schedstat in ns, wakeups per second (voluntary
# context switches), and the load average before and after.
#   bash bench/idle_desktop.sh [build folder] [seconds per phase] [other program...]
# Other builds of the program named after the first two arguments are measured the same way in
# the same session, after the build's own, so a change is compared with what came before it in
# one run (their phases are named by the program's folder).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
secs=${2:-60}
app="$build/app/orvane-app"
floor="$build/bench/floor_webview"
[ -x "$app" ] || { echo "no $app: build first" >&2; exit 1; }
others=("${@:3}")
for o in ${others[@]+"${others[@]}"}; do [ -x "$o" ] || { echo "no program $o" >&2; exit 1; }; done
[ -x "$floor" ] || { echo "no $floor: build first" >&2; exit 1; }
command -v wmctrl >/dev/null || { echo "wmctrl is missing: bash scripts/deps.sh" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cat > "$out/measure.sh" <<'INNER'
set -euo pipefail
app=$1; floor=$2; secs=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree() {  # a process and every descendant
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
cpu_ns() {  # run time of every thread of the tree, in ns
  local sum=0 v
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do
      v=$(awk '{print $1}' "$t/schedstat" 2>/dev/null || echo 0)
      sum=$((sum + ${v:-0}))
    done
  done
  echo "$sum"
}
threads() {  # "pid/tid comm run_ns voluntary_switches" per thread
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do
      [ -r "$t/schedstat" ] || continue
      printf '%s/%s %s %s %s\n' "$p" "${t##*/}" "$(tr ' ' '_' < "$t/comm")" "$(awk '{print $1}' "$t/schedstat")" \
        "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")"
    done
  done 2>/dev/null
}
# The anonymous part of PSS does not move with what other processes of the machine happen to map
# of the same libraries, which PSS and USS both do (a library page no one else maps is private).
memory() {  # "PSS USS anonymous-PSS" of the tree in KiB
  local pss=0 uss=0 anon=0 a b c
  for p in $(tree "$1"); do
    read -r a b c < <(awk '/^Pss:/ {p=$2} /^Pss_Anon:/ {n=$2} /^Private_(Clean|Dirty|Hugetlb):/ {u+=$2}
      END {print p+0, u+0, n+0}' /proc/"$p"/smaps_rollup 2>/dev/null || echo "0 0 0")
    pss=$((pss + a)); uss=$((uss + b)); anon=$((anon + c))
  done
  echo "$pss $uss $anon"
}
settle() {  # until 2 s cost the tree under 10 ms of CPU (at most 60 s)
  local prev now
  prev=$(cpu_ns "$1")
  for _ in $(seq 30); do
    sleep 2
    now=$(cpu_ns "$1")
    [ $((now - prev)) -lt 10000000 ] && return 0
    prev=$now
  done
  echo "  (start-up did not settle within 60 s)"
}
phase() {
  local name=$1 pid=$2 before after peak=0 now pss uss anon
  settle "$pid"
  echo "== $name   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  threads "$pid" | sort > "$work/t0"
  for _ in $(seq "$secs"); do
    sleep 1
    read -r now _ < <(memory "$pid")
    [ "$now" -gt "$peak" ] && peak=$now
  done
  threads "$pid" | sort > "$work/t1"
  read -r pss uss anon < <(memory "$pid")
  join "$work/t0" "$work/t1" | awk -v s="$secs" -v name="${name// /_} $pss $uss $anon" -v sums="$work/sums" '
    # fields: thread, comm, ns and switches before, comm, ns and switches after
    { ns = $6 - $3; w = $7 - $4; tns += ns; tw += w
      if (ns > 0 || w > 0) printf "  %-22s %-16s %12.0f ns  %7.2f wakeups/s\n", $1, $2, ns, w / s }
    END { printf "  all threads: CPU %.3f%%  (%.0f ns over %d s), %.2f wakeups/s\n", 100 * tns / (s * 1e9), tns, s, tw / s
          print name, tns + 0 >> sums }'
  printf '  PSS %d KiB (peak %d)  USS %d KiB  anonymous PSS %d KiB  (%d processes)\n' "$pss" "$peak" "$uss" "$anon" \
    "$(tree "$pid" | wc -l)"
  echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}
wait_window() {
  for _ in $(seq 200); do wmctrl -l 2>/dev/null | grep -q "$1" && return 0; sleep 0.1; done
  echo "  (no window $1 after 20 s)"
}

"$floor" >/dev/null 2>&1 &
fpid=$!
wait_window floor
phase "floor" "$fpid"
kill "$fpid"; wait "$fpid" 2>/dev/null || true

program() {  # name, program: its main window shown, then closed into the tray
  "$2" >/dev/null 2>&1 &
  pid=$!
  wait_window .
  phase "$1 shown" "$pid"
  wmctrl -c "$(wmctrl -l | awk 'NR==1 {$1=$2=$3=""; sub(/^ +/, ""); print}')"
  phase "$1 hidden" "$pid"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # The next program starts with a profile of its own.
  rm -rf "${XDG_DATA_HOME:?}"/* "${XDG_CONFIG_HOME:?}"/* "${XDG_CACHE_HOME:?}"/* 2>/dev/null || true
}
program main "$app"
for other in "$@"; do program "$(basename "$(dirname "$other")")" "$other"; done
# fields: phase, PSS, USS, anonymous PSS, CPU ns
awk '$1 == "floor" {p = $2; u = $3; a = $4; c = $5}
     $1 != "floor" && p > 0 {printf "%s: PSS %.3f, USS %.3f, anonymous PSS %.3f, CPU %.2f x the floor\n", $1, $2 / p,
       $3 / u, (a > 0 ? $4 / a : 0), (c > 0 ? $5 / c : 0)}' "$work/sums"
INNER

# Three phases and the settling need more than the display helper's usual bound.
ORVANE_DISPLAY_TIMEOUT=$(((1 + 2 * (1 + ${#others[@]})) * secs + 400 * (1 + ${#others[@]}))) \
  bash "$here/platform/linux/tests/under_display.sh" bash "$out" "$out/measure.sh" "$app" "$floor" "$secs" \
  ${others[@]+"${others[@]}"} 2>/dev/null
