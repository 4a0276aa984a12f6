#!/usr/bin/env bash
# The desktop's dark preference reaching the pages (run by under_display.sh, so on a session bus
# of its own): a stand-in settings portal says color-scheme 1, and the window's page under the
# "system" theme paints night; SettingChanged to 2 turns it to day and back to 1 to night again,
# while the program runs; a portal with only the older Read is read too. Day and night are told
# apart by the window's mean brightness.
#   theme_desktop.sh <orvane-app>
set -euo pipefail
label="theme"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
rm -f "$out/program.err" "$out"/theme-*.png "$out/failure.png"
on_fail() { echo "portal: $(cat "$work/portal.log" 2>/dev/null)"; }

portal=
start_portal() {
  start_bus_fake "$work/portal.log" portal "$@" || fail "the stand-in portal did not take its name"
  portal=$bus_fake
}
wid=
app_pid=
start_app() {
  "$app" >/dev/null 2>>"$out/program.err" &
  app_pid=$!
  pids+=("$app_pid")
  wid=
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name 'Lurven|Лурвен' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && return 0
    sleep 0.1
  done
  fail "the main window did not come up"
}

# The window's mean brightness and its spread, 0 to 100, from its inner part (no frame). A
# window not painted yet is one flat colour, black or white: the spread tells it from a page.
look() {
  import -window "$wid" "$work/shot.png" 2>/dev/null || { echo "-1 0"; return; }
  convert "$work/shot.png" -alpha off -gravity center -crop 80%x80%+0+0 -colorspace gray \
    -format '%[fx:int(mean*100)] %[fx:int(standard_deviation*100)]' info: 2>/dev/null || echo "-1 0"
}
# Waits, 40 s at most, until the painted page is dark (night) or light (day).
wait_theme() {
  local want=$1 mean=-1 spread=0 end=$((SECONDS + 40))
  while [ "$SECONDS" -lt "$end" ]; do
    read -r mean spread < <(look)
    if [ "$spread" -ge 2 ]; then
      if [ "$want" = night ] && [ "$mean" -ge 0 ] && [ "$mean" -lt 35 ]; then return 0; fi
      if [ "$want" = day ] && [ "$mean" -gt 65 ]; then return 0; fi
    fi
    sleep 0.2
  done
  echo "brightness $mean, spread $spread" >&2
  return 1
}

start_portal 1
start_app
wait_theme night || fail "the page did not paint night on color-scheme 1"
grep -q '^read org.freedesktop.appearance color-scheme$' "$work/portal.log" || fail "the portal was not read"
import -window "$wid" "$out/theme-night.png"
kill -USR2 "$portal"
wait_theme day || fail "the page did not turn to day on SettingChanged 2"
import -window "$wid" "$out/theme-day.png"
kill -USR1 "$portal"
wait_theme night || fail "the page did not turn back to night on SettingChanged 1"

# A portal that knows only the older Read, which wraps the value once more.
kill "$app_pid" "$portal"
wait "$app_pid" "$portal" 2>/dev/null || true
start_portal 1 old
start_app
wait_theme night || fail "the page did not paint night through the older Read"
grep -qx 'refused ReadOne' "$work/portal.log" && grep -qx 'read org.freedesktop.appearance color-scheme' "$work/portal.log" ||
  fail "the older portal was not read through Read"
echo "theme desktop: ok"
