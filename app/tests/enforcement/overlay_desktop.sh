#!/usr/bin/env bash
# The first overlay of a run in the real program (run by under_display.sh): an unplanned focus
# taken over at start, a program that is not allowed brought to the front, and the overlay that
# comes up over it names that program on its card, is the active window and keeps the keyboard
# from the window manager's Alt+Tab. Then, dismissed, the person goes back to the main window and
# over to that program again: the mini window comes up, stays over other programs and under the
# overlay that follows, which hides it whole. Screenshots stay in the output folder.
#   overlay_desktop.sh <orvane-app>
set -euo pipefail
label="overlay desktop"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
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

# A close request dismisses the overlay and hands the front back to xmessage.
main=$(window main) || fail "main is gone"
wmctrl -ic "$overlay"
until_true 10 hidden overlay || { shot dismissed; fail "the overlay stayed after its close request"; }
in_front() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
until_true 10 in_front "$blocked" || fail "the dismissed overlay left xmessage behind"
# Main seen in front by the watcher (it looks once a second), then xmessage: main folds into the
# mini window, and after the grace period the overlay comes back.
xdotool windowactivate "$main" 2>/dev/null || true
until_true 10 in_front "$main" || fail "main did not come to the front"
sleep 1.5
xdotool windowactivate "$blocked" 2>/dev/null || true
mini=$(until_window 15 mini) || { shot no_mini; fail "leaving main for xmessage showed no mini window"; }
# Raised after the mini window, xmessage must still stay under it.
xdotool windowactivate "$blocked" 2>/dev/null || true
overlay=$(until_window 15 overlay) || fail "the overlay did not come back over xmessage"
until_true 10 active || { shot overlay_mini; fail "the overlay is not the active window over the mini window"; }
shot overlay_mini
# Bottom to top; xmessage below the mini window below the overlay.
listing=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# *//')
place() { tr -d ' ' <<<"$listing" | tr ',' '\n' | grep -n -i -x "$(printf '0x%x' "$1")" | cut -d: -f1; }
at_blocked=$(place "$blocked") at_mini=$(place "$mini") at_overlay=$(place "$overlay")
if [ -z "$at_blocked" ] || [ -z "$at_mini" ] || [ -z "$at_overlay" ]; then
  fail "xmessage, mini or overlay missing from the stacking: $listing"
fi
[ "$at_mini" -gt "$at_blocked" ] || fail "xmessage is stacked over the mini window: $listing"
[ "$at_overlay" -gt "$at_mini" ] || fail "the mini window is stacked over the overlay: $listing"
# What the screen shows there is the overlay's, with the mini window mapped and without it.
box=$(geometry "$mini")
shot_of mini_covered "$box"
wmctrl -ic "$mini"
until_true 10 hidden mini || fail "the mini window stayed after its close request"
shot_of mini_gone "$box"
changed=$(compare -metric AE "$out/mini_covered.png" "$out/mini_gone.png" null: 2>&1 || true)
[ "$changed" = 0 ] || fail "the mini window shows through the overlay ($changed pixels differ at $box)"

end_program
echo "$label: ok"
