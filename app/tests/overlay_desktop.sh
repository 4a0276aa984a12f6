#!/usr/bin/env bash
# The first overlay of a run in the real program (run by under_display.sh): an unplanned focus
# taken over at start, a program that is not allowed brought to the front, and the overlay that
# comes up over it names that program on its card, is the active window and keeps the keyboard
# from the window manager's Alt+Tab. Screenshots stay in the output folder.
#   overlay_desktop.sh <orvane-app>
set -euo pipefail
label="overlay desktop"
# shellcheck source=desktop_lib.sh
source "$(dirname "$0")/desktop_lib.sh"
app=$1
rm -f "$out"/*.png "$out/program.err" "$out/a11y.err"

# A focus left open by the last run is taken over by the next start: the first overlay comes in
# the first seconds of the run, while the overlay's window is still to be made.
headless "$app" '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"ru"}}' \
  '{"id":2,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}'
start_program "$app"
until_true 30 shown main || fail "main did not come up"

xmessage -name blocked -geometry 400x200+100+100 "not allowed" &
pids+=($!)
blocked=
find_blocked() { blocked=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n 1) && [ -n "$blocked" ]; }
until_true 15 find_blocked || fail "xmessage did not come up"
xdotool windowactivate "$blocked" 2>/dev/null || true

overlay=$(until_window 30 overlay) || fail "the overlay did not come up over xmessage"
a11y text '(?is).*xmessage.*' --inside "$(geometry "$overlay")" --wait 15 >/dev/null ||
  { shot overlay_card; fail "the first overlay's card does not name xmessage"; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$overlay" ]; }
until_true 10 active || { shot overlay_card; fail "the overlay is not the active window"; }
shot overlay_card
# It holds the keyboard: Alt+Tab never reaches the window manager, so nothing else comes up.
xdotool key alt+Tab
for _ in $(seq 20); do
  active || { shot alt_tab; fail "Alt+Tab left the overlay"; }
  sleep 0.1
done

end_program
echo "$label: ok"
