#!/usr/bin/env bash
# Typing across the end of a focus in the real program's WebKitGTK (run by under_display.sh): the
# break that starts on its own brings the timer forward while a note's text is being written. The
# text typed until then is stored, as leaving the field would store it (WebKitGTK gives a removed
# field no blur), and the keys that keep coming reach none of the timer's shortcuts: the break runs
# on, not paused and not skipped. The focus is the shortest the core takes, a minute.
#   break_typing_desktop.sh <orvane-app>
set -euo pipefail
label="break typing desktop"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
rm -f "$out"/*.png "$out/program.err" "$out/a11y.err"
db="$XDG_DATA_HOME/app.orvane/guest.db"
query() { sqlite3 -cmd '.timeout 2000' "$db" "$1" 2>/dev/null; }

headless "$app" '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"ru"}}' \
  '{"id":2,"cmd":"settings_durations_set","args":{"durations":{"focus_secs":60,"break_short_secs":300,"break_long_secs":900,"long_break_every":4}}}' \
  '{"id":3,"cmd":"notes_create","args":{"title":"План","body":""}}'
start_program "$app"

main=$(until_window 30 main) || fail "main did not come up"
a11y point 'Разделы|Заметки' --wait 30 >/dev/null || fail "the main window shows no sections"
open_section 'Таймер'
click 'Начать' --role 'push button'
open_section 'Заметки'
click 'План.*' --role 'push button'
# From the note's title the next stop is its text; Enter opens the text for writing.
click 'Заголовок' --role entry
xdotool key Tab Return
sleep 0.5
shot editing
# Ten keys a second until the focus has ended, and three seconds more of the same sentence.
kind() { query "SELECT json_extract(value, '$.current.kind') FROM settings WHERE key = 'machine_state'"; }
focusing() { [ "$(kind)" = focus ]; }
until_true 10 focusing || fail "the focus did not start: '$(kind)'"
typed=
words="so many small things to say "
end=$((SECONDS + 120))
until [ "$(kind)" != focus ]; do
  [ "$SECONDS" -lt "$end" ] || fail "the focus did not end"
  xdotool type --delay 100 "$words"
  typed+=$words
done
xdotool type --delay 100 "$words$words"
typed+=$words$words
sleep 1.5
shot after

body=$(query "SELECT body FROM notes WHERE title = 'План'")
[ -n "$body" ] || fail "the note's text typed before the break was not stored"
[ "${typed#"$body"}" != "$typed" ] || fail "the stored text is not what was typed: '$body'"
state=$(query "SELECT json_extract(value, '$.current.kind') || ' ' || json_extract(value, '$.current.paused') FROM settings WHERE key = 'machine_state'")
[ "$state" = "break_short 0" ] || fail "the keys after the jump reached the timer: its state is '$state'"

end_program
echo "$label: ok"
