#!/usr/bin/env bash
# Memory and CPU of the idle desktop program beside its floor, by hand (not in CI). In one session
# (its own Xvfb, openbox and session bus) it measures the floor (bench/floor_webview: one GTK
# window, one WebKitGTK view on a blank page), then the program with its main window shown and
# with it closed into the tray, then in a planned and in an open-ended focus with an allowed window
# (xmessage) in front, where the main window has folded into the mini window. Each idle measure
# starts only when start-up has ended (2 s in a row under 10 ms of CPU for the whole process tree),
# a focus 15 s after it began; each reports over the phase: PSS, USS and anonymous PSS of the tree,
# CPU per thread from schedstat in ns, wakeups per second (voluntary context switches), and the
# load average before and after. The last lines give each phase against the floor, and each focus
# against the same program with no session.
#   bash bench/idle_desktop.sh [build folder] [seconds per phase] [other program...]
# Other builds of the program named after the first two arguments are measured the same way in
# the same session, after the build's own, so a change is compared with what came before it in
# one run (their phases are named by the program's folder). ORVANE_BENCH_CPUS (a taskset list,
# "3,4") pins the whole session to those CPUs, so that the program, its floor and the other
# builds share them and what else the machine runs falls less on one phase than another.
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
phase() {  # name, pid [seconds to wait instead of settling]
  local name=$1 pid=$2 before after peak=0 now pss uss anon
  if [ -n "${3:-}" ]; then sleep "$3"; else settle "$pid"; fi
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
          print name, tns + 0, tw / s >> sums }'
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

main_window() { wmctrl -lp | awk -v p="$1" '$3 == p {print $1; exit}'; }
wait_own() {  # until the program's main window is mapped
  for _ in $(seq 200); do [ -n "$(main_window "$1")" ] && return 0; sleep 0.1; done
  echo "  (no window of $1 after 20 s)"
}
# The machine's state as the program last stored it: "running", "open-ended" or "none".
session() {
  sqlite3 -readonly "$(find "$XDG_DATA_HOME" -name guest.db | head -n 1)" "SELECT CASE
    WHEN json_extract(value, '$.current') IS NULL THEN 'none'
    WHEN json_extract(value, '$.current.planned') IS NULL THEN 'open-ended' ELSE 'running' END
    FROM settings WHERE key = 'machine_state'" 2>/dev/null || echo "unread"
}
# The allowed window in front: the main window folds into the mini window, as it does for a person
# who works in another program during a focus.
allowed_in_front() {
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$allowed" 2>/dev/null || true
    sleep 1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$allowed" ] && break
  done
  sleep 2
  echo "  ($(session) session; in front: $(xdotool getactivewindow getwindowname 2>/dev/null);" \
    "mapped: $(xdotool search --onlyvisible --pid "$1" 2>/dev/null | xargs -r -n1 xdotool getwindowname | paste -sd, -))"
}
headless() { printf '%s\n' "$@" | "$app_now" --headless >/dev/null 2>&1 || true; }
program() {  # name, program: no session with its main window shown, then closed into the tray; a planned focus; an open-ended one
  app_now=$2
  # xmessage is allowed during a focus, so the focus runs with no overlay.
  headless '{"id":1,"cmd":"rules_add","args":{"kind":"app","pattern":"xmessage"}}'
  "$2" >/dev/null 2>&1 &
  pid=$!
  wait_own "$pid"
  phase "$1 shown" "$pid"
  # Space on the timer screen starts the session with its main button.
  xdotool windowactivate --sync "$(main_window "$pid")" 2>/dev/null || true
  sleep 1
  xdotool key space
  sleep 2
  allowed_in_front "$pid"
  phase "$1 planned" "$pid" 15
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # An open-ended focus left open is taken over by the next start.
  headless '{"id":1,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}'
  "$2" >/dev/null 2>&1 &
  pid=$!
  wait_own "$pid"
  # Start-up settles under the focus's own cost, which may never drop under settle's bound.
  sleep 10
  allowed_in_front "$pid"
  phase "$1 open-ended" "$pid" 15
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # Stored open at the exit, the focus is finished before the next start.
  headless '{"id":1,"cmd":"timer_finish","args":{}}'
  "$2" >/dev/null 2>&1 &
  pid=$!
  wait_own "$pid"
  settle "$pid"
  wmctrl -ic "$(main_window "$pid")"
  phase "$1 hidden" "$pid"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  # The next program starts with a profile of its own.
  rm -rf "${XDG_DATA_HOME:?}"/* "${XDG_CONFIG_HOME:?}"/* "${XDG_CACHE_HOME:?}"/* 2>/dev/null || true
}
xmessage -name allowed -geometry 400x200+100+100 "allowed" &
xpid=$!
allowed=
for _ in $(seq 100); do allowed=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n 1) && [ -n "$allowed" ] && break; sleep 0.1; done
program main "$app"
for other in "$@"; do program "$(basename "$(dirname "$other")")" "$other"; done
kill "$xpid" 2>/dev/null || true
# fields: phase, PSS, USS, anonymous PSS, CPU ns, wakeups a second
awk '$1 == "floor" {p = $2; u = $3; a = $4; c = $5}
     $1 != "floor" && p > 0 {printf "%s: PSS %.3f, USS %.3f, anonymous PSS %.3f, CPU %.2f x the floor\n", $1, $2 / p,
       $3 / u, (a > 0 ? $4 / a : 0), (c > 0 ? $5 / c : 0)}
     {n = $1; sub(/_[^_]*$/, "", n); k = substr($1, length(n) + 2); cpu[n, k] = $5; wu[n, k] = $6; if (k == "shown") order[++m] = n}
     END {for (i = 1; i <= m; i++) {n = order[i]; for (f = 1; f <= 2; f++) {k = f == 1 ? "planned" : "open-ended"
            if (cpu[n, "shown"] > 0 && wu[n, "shown"] > 0)
              printf "%s %s focus: CPU %.2f x and wakeups %.2f x no session (%.0f ns, %.2f/s against %.0f ns, %.2f/s)\n", n, k,
                cpu[n, k] / cpu[n, "shown"], wu[n, k] / wu[n, "shown"], cpu[n, k], wu[n, k], cpu[n, "shown"], wu[n, "shown"]}}}' "$work/sums"
INNER

pin=()
[ -n "${ORVANE_BENCH_CPUS:-}" ] && pin=(taskset -c "$ORVANE_BENCH_CPUS")
# Five phases a program and the settling need more than the display helper's usual bound.
ORVANE_DISPLAY_TIMEOUT=$(((1 + 4 * (1 + ${#others[@]})) * secs + 600 * (1 + ${#others[@]}))) \
  ${pin[@]+"${pin[@]}"} bash "$here/platform/linux/tests/under_display.sh" bash "$out" "$out/measure.sh" "$app" "$floor" "$secs" \
  ${others[@]+"${others[@]}"} 2>/dev/null
