#!/usr/bin/env bash
# A title's tooltip in the real program's WebKitGTK (run by under_display.sh) goes with a click and
# stays away while the pointer holds still: it does not cover what the click brought (a habit's
# day marked, the spot a finished task's row left). A person's hand moves a pixel while the
# button is down; nothing moves after. Once the pointer comes to the spot anew, the tooltip is
# that of what lies there now, compared as a picture of its window with the one before the click.
#   tooltips_desktop.sh <orvane-app>
set -euo pipefail
label="tooltips desktop"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
rm -f "$out"/*.png "$out/program.err" "$out/a11y.err"
db="$XDG_DATA_HOME/app.orvane/guest.db"
query() { sqlite3 -cmd '.timeout 2000' "$db" "$1" 2>/dev/null; }

# The program's tooltip window on screen (GTK's own X window, typed as a tooltip).
tip_id() {
  local id
  for id in $(xdotool search --onlyvisible --class orvane 2>/dev/null); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
no_tip() { ! tip_id >/dev/null; }

# tip <name>: the tooltip shown now kept as <name>.png, and its pixels' digest in `seen` ("none"
# without one).
seen=
tip() {
  local id
  seen=none
  id=$(tip_id) || return 0
  import -window "$id" "$out/$1.png"
  seen=$(convert "$out/$1.png" rgb:- | md5sum | cut -d' ' -f1)
}

# fresh <name>: `tip` of the spot under the pointer, come to anew from outside the window.
fresh() {
  local px py
  read -r px py _ <<<"$(xdotool getmouselocation | sed 's/[a-z]*://g')"
  xdotool mousemove 5 5
  until_true 5 no_tip || fail "the tooltip stayed with the pointer outside the window"
  sleep 0.6  # a finished task's row closes once the pointer has left it
  xdotool mousemove "$((px - 1))" "$py" sleep 0.1 mousemove "$px" "$py"
  until_true 3 tip_id >/dev/null || true
  sleep 0.3
  tip "$1"
}

# click_still <name> <x> <y>: hovers the spot until its tooltip shows, kept in `before`; then
# presses, moves a pixel, releases and holds still; what tooltip is left then is kept in `after`.
before=
after=
click_still() {
  xdotool mousemove "$2" "$3" sleep 0.2 mousemove "$(($2 + 1))" "$3"
  until_true 5 tip_id >/dev/null || fail "no tooltip over $1"
  sleep 0.3
  tip "$1-before"
  before=$seen
  xdotool mousedown 1 sleep 0.05 mousemove "$(($2 + 2))" "$3" sleep 0.4 mouseup 1
  sleep 2  # the page's answer, its row's leave animation and GTK's tooltip delay
  tip "$1-after"
  after=$seen
}

headless "$app" '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"ru"}}' \
  '{"id":2,"cmd":"habits_create","args":{"name":"Зарядка","color":0}}' \
  "{\"id\":3,\"cmd\":\"tasks_create\",\"args\":{\"title\":\"Полить цветы\",\"dueDate\":\"$(date +%F)\"}}"
start_program "$app"
main=$(until_window 30 main) || fail "main did not come up"
# To the screen's left edge: a tooltip by today's day in the calendar's last column would reach
# past the right one, and its picture would lose what lies beyond.
xdotool windowmove "$main" 0 0
a11y point 'Разделы|Привычки' --wait 30 >/dev/null || fail "the main window shows no sections"

# A click marks today's day done; its tooltip stops saying it has no mark.
open_section 'Привычки'
at=$(a11y point "$(date +%-d)" --role 'push button' --wait 10) || fail "no button of today's day"
read -r x y <<<"$at"
click_still day "$x" "$y"
marked() { [ "$(query "SELECT state FROM habit_marks WHERE date = '$(date +%F)'")" = "done" ]; }
until_true 5 marked || fail "the click did not mark the day: $(query 'SELECT * FROM habit_marks')"
fresh day-fresh
[ "$seen" != "$before" ] || fail "the day's tooltip did not change with its mark"
[ "$after" = none ] || fail "after the click a tooltip (day-after.png) covers the day"

# A click finishes the task; its row leaves from under the pointer.
xdotool mousemove 5 5
open_section 'Задачи'
at=$(a11y point 'Отметить выполненной' --role 'push button' --wait 10) || fail "no task to finish"
read -r x y <<<"$at"
click_still task "$x" "$y"
done_() { [ "$(query "SELECT status FROM tasks WHERE title = 'Полить цветы'")" = "done" ]; }
until_true 5 done_ || fail "the click did not finish the task: $(query 'SELECT title, status FROM tasks')"
fresh task-fresh
[ "$seen" != "$before" ] || fail "the spot the task's row left shows the same tooltip"
[ "$after" = none ] || fail "after the row left, a tooltip (task-after.png) covers what lies there"

end_program
echo "$label: ok"
