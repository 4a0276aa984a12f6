#!/usr/bin/env bash
# A breathing practice in the real program (run by under_display.sh): started by mouse from the
# timer screen's card, folded by Escape into the mini window, which is 300 x 56 and breathes on
# by itself there (two shots of it seconds apart differ), and whose "Развернуть" brings the
# player back in the main window. Screenshots of each step stay in the output folder.
#   breath_desktop.sh <orvane-app>
set -euo pipefail
label="breath desktop"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
rm -f "$out"/*.png "$out/program.err" "$out/a11y.err"

setting() { printf '{"id":%d,"cmd":"settings_set","args":{"key":"%s","value":"%s"}}' "$1" "$2" "$3"; }
# A known technique on the card; no sound, which a display without speakers does not need.
headless "$app" "$(setting 1 language ru)" "$(setting 2 meditation_favorite box)" "$(setting 3 meditation_sound off)"
start_program "$app"

main=$(until_window 30 main) || fail "main did not come up"
a11y point 'Начать' --wait 30 >/dev/null || fail "the timer screen did not come up"
# The card's "Начать" is the screen's last one; in a 1100 x 720 window it lies under the fold.
at=
for _ in $(seq 12); do
  at=$(a11y point 'Начать' --index -1 --inside "$(geometry "$main")" --wait 0.5) && break
  IFS=, read -r x y w h <<<"$(geometry "$main")"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 5
done
[ -n "$at" ] || fail "the breathing card's Начать could not be scrolled to"
shot timer
# shellcheck disable=SC2086
xdotool mousemove $at click 1
a11y point 'Свернуть' --wait 20 >/dev/null || fail "the player did not open"
shot player

xdotool key Escape
mini=$(until_window 15 mini) || fail "Escape did not fold the player into the mini window"
until_true 5 hidden main || fail "main stayed on screen beside the mini window"
size() { [ "$(geometry "$mini" | cut -d, -f3,4)" = "300,56" ]; }
until_true 10 size || fail "the mini window is $(geometry "$mini" | cut -d, -f3,4), not 300,56"
box=$(geometry "$mini")
a11y point 'Развернуть' --inside "$box" --wait 15 >/dev/null || fail "the mini window shows no breathing plate"

# The plate runs on: its clock and sun move while nothing is touched.
shot_of mini_1 "$box"
started=$SECONDS
moved() {
  shot_of mini_2 "$box"
  local changed
  changed=$(compare -metric AE "$out/mini_1.png" "$out/mini_2.png" null: 2>&1 || true)
  [ $((SECONDS - started)) -ge 3 ] && [[ "$changed" =~ ^[0-9]+$ ]] && [ "$changed" -gt 0 ]
}
until_true 12 moved || fail "the plate stood still"
size || fail "the mini window left 300 x 56 while breathing"

click 'Развернуть' --inside "$box"
main=$(until_window 15 main) || fail "Развернуть did not bring main back"
until_true 5 hidden mini || fail "the mini window stayed after Развернуть"
a11y point 'Свернуть' --inside "$(geometry "$main")" --wait 15 >/dev/null || fail "main does not show the player again"
a11y point 'Хватит' --inside "$(geometry "$main")" --wait 5 >/dev/null || fail "the player came back without its stop button"
shot expanded

end_program
echo "$label: ok"
