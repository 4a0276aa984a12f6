#!/usr/bin/env bash
# The main window's page outlives its web process (run by under_display.sh): the process
# killed, the page is loaded again, answers the rail and opens the tasks screen from the core (a
# task due today); a page that ends three times within a minute is left as it is, said so on
# standard error, and the program still ends cleanly.
#   crash_desktop.sh <orvane-app>
set -euo pipefail
label="crash desktop"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
rm -f "$out"/*.png "$out/program.err" "$out/a11y.err"

headless "$app" '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"ru"}}' \
  "{\"id\":2,\"cmd\":\"tasks_create\",\"args\":{\"title\":\"Пережить сбой\",\"dueDate\":\"$(date +%F)\"}}"
start_program "$app"
main=$(until_window 30 main) || fail "main did not come up"
a11y point 'Разделы|Задачи' --wait 30 >/dev/null || fail "the main window shows no sections"

# The pages' process: the program's one web process child (the windows share it).
page_process() { pgrep -P "$program_pid" -f WebKitWebProcess | head -n 1; }
said() { grep -c "the main window's page crashed; it is loaded again" "$out/program.err" || true; }
refused() { grep -q "the main window's page crashed for the third time in a minute; it is not loaded again" "$out/program.err"; }
# kill_page: the page's process killed, and the program's word on it awaited. WebKit's own crash
# (its accessibility cache, under load) can add one, which only brings the limit sooner.
kill_page() {
  local before now heard
  before=$(page_process) || fail "no web process beside the program"
  heard=$(said)
  kill -KILL "$before"
  answered() { refused || [ "$(said)" -gt "$heard" ]; }
  until_true 20 answered || fail "the crash of $before was not reported"
  if ! refused; then
    again() { now=$(page_process) && [ "$now" != "$before" ]; }
    until_true 20 again || fail "no new web process after the crash of $before"
    # WebKit stops the whole program when a process it is starting ends before it has said who
    # it is; the next kill waits until the new process is past that.
    sleep 1
  fi
}

kill_page
a11y point 'Разделы|Задачи' --wait 30 >/dev/null || fail "the page did not come back after its process crashed"
shot reloaded
open_section 'Задачи'
a11y point 'Пережить сбой' --wait 20 >/dev/null || fail "the reloaded page did not list the task from the core"
shot tasks

# Nothing asks the page's tree from here on, so only these kills end its process.
for _ in 1 2 3; do
  refused && break
  kill_page
done
refused || fail "a third crash within a minute was loaded again"
[ "$(said)" = 2 ] || fail "the page was loaded again $(said) times, not 2"
shown main || fail "the main window closed with its page"
end_program
