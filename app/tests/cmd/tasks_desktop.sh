#!/usr/bin/env bash
# The task screen in the real program's WebKitGTK (run by under_display.sh): a task card's due
# date field opens the program's own calendar (weeks from Monday) inside the main window, never
# GTK's (weeks from Sunday in the C and en_US locales), and the date picked there by keyboard
# (Ctrl+Page Down: the same day a year on) is what the profile database holds; the creation
# dialog's list picker opens as a popover inside the dialog, and the list picked there is the new
# task's; a reminder's day opens the same calendar, whose Escape leaves the reminder open; a
# reminder's time typed at the keyboard is the one stored, and so is a due date typed as digits. Screenshots of each step stay in the
# output folder.
#   tasks_desktop.sh <orvane-app>
set -euo pipefail
label="tasks desktop"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
rm -f "$out"/*.png "$out/program.err" "$out/a11y.err"
db="$XDG_DATA_HOME/app.orvane/guest.db"
query() { sqlite3 -cmd '.timeout 2000' "$db" "$1" 2>/dev/null; }

# ours_only <shot>: the page's calendar is open inside the main window, and after a moment for
# GTK's to come up there is no GTK calendar. GTK's is a popover drawn inside the main window (no
# X window of its own), so it is looked for where the accessibility bus shows it, beside the
# page's tree.
ours_only() {
  local box
  box=$(a11y box 'Выбор дня' --role dialog --wait 10) || fail "the date field opened no calendar of the page"
  within "$box" "$(geometry "$main")" || fail "the calendar ($box) lies outside the main window ($(geometry "$main"))"
  sleep 1
  if a11y box '.*' --role calendar --wait 0 >/dev/null; then fail "GTK's calendar opened too"; fi
  shot "$1"
}

today=$(date +%F)
# The calendar keeps the day a year on, or the month's last day when it has none (29 February).
year=${today%%-*}
day=${today#*-}
[ "$day" = 02-29 ] && day=02-28
expected="$((10#$year + 1))-$day"

headless "$app" '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"ru"}}' \
  '{"id":2,"cmd":"lists_create","args":{"name":"Дом"}}' \
  "{\"id\":3,\"cmd\":\"tasks_create\",\"args\":{\"title\":\"Проверить срок\",\"dueDate\":\"$today\"}}" \
  "{\"id\":4,\"cmd\":\"tasks_create\",\"args\":{\"title\":\"Позвонить в отель\",\"dueDate\":\"$today\"}}"
start_program "$app"

main=$(until_window 30 main) || fail "main did not come up"
inside() { a11y point "$@" --inside "$(geometry "$main")" --wait 0 >/dev/null; }
a11y point 'Разделы|Задачи' --wait 30 >/dev/null || fail "the main window shows no sections"
open_section 'Задачи'
click 'Проверить срок' --role 'push button'
click 'Срок.*' --role 'combo box'
click 'Выбрать дату' --role entry
ours_only date_picker
# The click left the focus in the field; Alt+Down takes it into the calendar, onto the field's day.
xdotool key alt+Down ctrl+Next Return
stored() { [ "$(query "SELECT due_date FROM tasks WHERE title = 'Проверить срок'")" = "$expected" ]; }
until_true 10 stored || fail "the task's due date is $(query "SELECT due_date FROM tasks WHERE title = 'Проверить срок'"), not $expected"
gone() { ! a11y box 'Выбор дня' --role dialog --wait 0 >/dev/null; }
until_true 5 gone || fail "the calendar stayed open after its day was chosen"
shot date_stored

# Back to the list: whatever card or picker is still open closes by Escape.
for _ in $(seq 5); do
  inside 'Новая задача' --role 'push button' && break
  xdotool key Escape
  sleep 0.3
done
click 'Новая задача' --role 'push button'
click 'Название задачи' --role entry
xdotool type --delay 30 'Desk list pick'
# With My day open the dialog's list is "Без списка"; its picker is a popover in the top layer.
click 'Без списка' --role 'combo box'
listbox=$(a11y box '' --role 'list box' --wait 10) || fail "the list picker did not open"
dialog=$(a11y box 'Новая задача' --role dialog --wait 5) || fail "the creation dialog is gone"
within "$listbox" "$dialog" || fail "the list popover ($listbox) lies outside the dialog ($dialog)"
inside 'Дом' --role 'list item' || fail "the list popover's choice Дом cannot be clicked"
shot list_picker
# The open list has focus on the current choice; the next one is Дом.
xdotool key Down Return
a11y point 'Дом' --role 'combo box' --wait 5 >/dev/null || fail "the picker did not take Дом"
click 'Создать задачу' --role 'push button'
created() { [ "$(query "SELECT l.name FROM tasks t JOIN task_lists l ON l.id = t.list_id WHERE t.title = 'Desk list pick'")" = 'Дом' ]; }
until_true 10 created || fail "the new task is not in Дом: $(query "SELECT title, list_id FROM tasks")"
shot created

# A due date typed as digits in a row: WebKitGTK's date field put them all into its month, and
# "Создать задачу" then refused the date. The field is the next stop after the list's picker.
click 'Новая задача' --role 'push button'
click 'Название задачи' --role entry
xdotool type --delay 30 'Desk typed date'
xdotool key Tab Tab
xdotool type --delay 100 '12312026'
shot date_typed
click 'Создать задачу' --role 'push button'
typed() { [ "$(query "SELECT due_date FROM tasks WHERE title = 'Desk typed date'")" = 2026-12-31 ]; }
until_true 10 typed || fail "the typed due date is '$(query "SELECT due_date FROM tasks WHERE title = 'Desk typed date'")', not 2026-12-31"
shot date_typed_created

# A reminder's time typed at the keyboard: WebKitGTK's own time field took no typed digits, the
# page's text field does, and "Готово" sets it. 17:25 is today's while it is still ahead.
for _ in $(seq 5); do
  inside 'Позвонить в отель' --role 'push button' && break
  xdotool key Escape
  sleep 0.3
done
click 'Позвонить в отель' --role 'push button'
click 'Напоминание.*' --role 'combo box'
click 'День' --role entry
ours_only reminder_calendar
# Escape closes the calendar alone: the reminder's dialog stays.
xdotool key Escape
until_true 5 gone || fail "Escape left the reminder's calendar open"
a11y point 'Готово' --role 'push button' --wait 2 >/dev/null || fail "Escape in the reminder's calendar closed its dialog"
click 'Время, например 17:25' --role entry
xdotool type --delay 100 '0525P'
shot reminder_typed
click 'Готово' --role 'push button'
if [ "$(date +%H%M)" -lt 1725 ]; then on=$today; else on=$(date -d tomorrow +%F); fi
# 17:25 of the machine's zone, as the page reads what was typed.
remind=$(date -u -d "@$(date -d "$on 17:25" +%s)" +%Y-%m-%dT%H:%M:%SZ)
reminded() { [ "$(query "SELECT remind_at FROM tasks WHERE title = 'Позвонить в отель'")" = "$remind" ]; }
until_true 10 reminded || fail "the reminder is $(query "SELECT remind_at FROM tasks WHERE title = 'Позвонить в отель'"), not $remind"
shot reminder_set

end_program
echo "$label: ok"
