# shellcheck shell=bash disable=SC2154
# Shared by the desktop tests that drive the program's pages (sourced by them; they run under
# under_display.sh): the accessibility bus that finds controls, the program started and stopped,
# its windows by role, clicks where a control really is, waits and screenshots, the stand-ins of
# fake_desktop_bus.py, a work folder and the helpers started, all ended on exit.
# The sourcing script sets `label` (its name in messages) before using `fail`, and may define
# `on_fail` to add what it alone knows (its stand-ins' logs).

desk_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
py=/usr/bin/python3  # the system's, with its gi and dbus modules
out=$ORVANE_TEST_OUT
work=$(mktemp -d)
# Under the date sweep's libfaketime every Python sleep fails (EINVAL, in its clock_nanosleep): the
# Python helpers keep the real clock, which they only wait by.
if [ -n "${FAKETIME:-}" ]; then
  printf '#!/bin/sh\nexec env -u LD_PRELOAD %s "$@"\n' "$py" > "$work/python3"
  chmod +x "$work/python3"
  py=$work/python3
fi
program_pid=
bus_pid=
pids=()  # further helpers the test starts, ended with the program

fail() {
  echo "$label: $*" >&2
  import -window root "$out/failure.png" 2>/dev/null || true
  a11y dump > "$out/failure-tree.txt" 2>&1 || true
  wmctrl -lG >&2 || true
  if declare -F on_fail >/dev/null; then on_fail >&2 || true; fi
  tail -n 30 "$out/program.err" >&2 2>/dev/null || true
  exit 1
}

# a11y <desktop_a11y.py arguments>: asked of one helper that stays up (loading its library takes
# a second on a busy machine), through two pipes that command substitutions inherit too.
a11y() {
  [ -n "$a11y_pid" ] || return 1
  local IFS=$'\x1f' line
  printf '%s\n' "$*" >&7 || return 1
  while IFS= read -r line <&8; do
    if [[ $line == =* ]]; then return "${line#=}"; fi
    printf '%s\n' "$line"
  done
  return 1
}
a11y_pid=
a11y_start() {
  local pipes
  pipes=$(mktemp -d)
  mkfifo "$pipes/in" "$pipes/out"
  "$py" "$desk_dir/desktop_a11y.py" serve <"$pipes/in" >"$pipes/out" 2>>"$out/a11y.err" &
  a11y_pid=$!
  exec 7>"$pipes/in" 8<"$pipes/out"
  rm -rf "$pipes"
}

# headless <program> <JSON line>...: the commands through --headless on the same data folder;
# each must be answered ok.
headless() {
  local program=$1 answer i=1 line
  shift
  answer=$(printf '%s\n' "$@" | "$program" --headless 2>>"$out/program.err") || fail "--headless ended with $?"
  for line in "$@"; do
    grep -q "^{\"id\":$i,\"ok\":" <<<"$answer" || fail "the seeding command $line answered: $answer"
    i=$((i + 1))
  done
}

stop_program() {
  local p
  for p in "$program_pid" "${pids[@]}" "$a11y_pid" "$bus_pid"; do
    if [ -n "$p" ]; then kill "$p" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap stop_program EXIT

# start_bus_fake <log> <fake_desktop_bus.py arguments...>: a stand-in logging to <log>; its pid
# in `bus_fake` once it owns its name. Its errors go to program.err.
bus_fake=
start_bus_fake() {
  local log=$1
  shift
  rm -f "$log"
  "$py" "$desk_dir/fake_desktop_bus.py" "$log" "$@" 2>>"$out/program.err" &
  bus_fake=$!
  pids+=("$bus_fake")
  until_true 10 grep -qx ready "$log" 2>/dev/null
}

# start_accessibility: the bus the pages' trees reach, with the bridge on, and the helper that
# reads it; once.
start_accessibility() {
  [ -z "$bus_pid" ] || return 0
  unset NO_AT_BRIDGE
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus_pid=$!
  a11y_start
}

# start_program <program>: the desktop program with its pages on the accessibility bus.
start_program() {
  start_accessibility
  "$1" >"$out/program.out" 2>>"$out/program.err" &
  program_pid=$!
}

# end_program: a log-out's SIGTERM ends the program with 0.
end_program() {
  kill -TERM "$program_pid"
  local code=0
  timeout 15 tail --pid="$program_pid" -f /dev/null || true
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" || code=$?
  program_pid=
  [ "$code" = 0 ] || fail "SIGTERM ended the program with $code"
}

# until_true <seconds> <command...>: polls the command every 0.1 s until it succeeds.
until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# window <role>: the mapped window the program made for that role ("main", "mini").
window() {
  local id
  for id in $(xdotool search --onlyvisible --name 'Лурвен|Lurven' 2>/dev/null); do
    if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$1\"$"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
shown() { window "$1" >/dev/null; }

# until_window <seconds> <role>: that window's id once it is mapped, taken in the search that
# found it: a second search just after can miss it while the window manager frames it anew.
until_window() {
  local end=$((SECONDS + $1)) id
  until id=$(window "$2"); do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
  echo "$id"
}
hidden() { ! window "$1" >/dev/null; }

# geometry <window id>: "x,y,w,h" of its inside on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                           /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x "," y "," w "," h}'
}

# click <name> [desktop_a11y.py point options]: one left click at the control, once reachable.
click() {
  local at
  at=$(a11y point "$@" --wait 20) || fail "no reachable control named \"$1\" $*"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

# within <box> <box>: the first ("x y w h" or "x,y,w,h") lies wholly inside the second.
within() {
  local ax ay aw ah bx by bw bh
  read -r ax ay aw ah <<<"${1//,/ }"
  read -r bx by bw bh <<<"${2//,/ }"
  [ "$ax" -ge "$bx" ] && [ "$ay" -ge "$by" ] && [ $((ax + aw)) -le $((bx + bw)) ] && [ $((ay + ah)) -le $((by + bh)) ]
}

# open_section <name>: that section of the main window, from the rail, or from the sections menu
# where the screen has no rail.
open_section() {
  if a11y point "$1" --role 'push button' --wait 0 >/dev/null; then
    click "$1" --role 'push button'
  else
    click 'Разделы'
    click "$1.*" --role 'menu item'
  fi
}

shot() { import -window root -quality 10 "$out/$1.png"; }

# shot_of <name> <x,y,w,h>: that part of the screen.
shot_of() {
  local x y w h
  IFS=, read -r x y w h <<<"$2"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage -quality 10 "$out/$1.png"
}
