#!/usr/bin/env bash
# Typing into the real desktop window (WebKitGTK under Xvfb, software rendering), by hand (not in
# CI): 40 characters at 25 a second with xdotool into the field of each heavy form, then the
# form's button at once (a click, or Enter for a step), and the same typing into
# bench/floor_webview's one field. The forms: settings' program field (then "Добавить"), a task
# card's description (then a click on the new-step field), a task card's new step (then Enter),
# the session journal's note (then "Сохранить"), the note editor (then a click on the note's
# title), the new-task dialog (then "Создать задачу"). Each form has a start of its own on a fresh
# copy of one prepared profile (a task due today with a finished focus on it, a note), reached
# through the window's controls as a user would, found on the accessibility bus (its bridge is on
# for the floor too). Per form it prints each key's latency from the X server's pixels
# (bench/input_desktop.py: the key sent to the first changed frame of the field) as median and
# 95th percentile, its 95th percentile against the floor's of the same run, and how many of the
# 40 characters the profile kept.
#   bash bench/input_desktop.sh [build folder] [runs] [shot folder] [forms, comma-separated]
# A shot folder keeps the screen before the first run of each form, at its last key's first
# frame, and once what it stored was read.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-3}
keep=${3:--}
forms=${4:-settings,description,steps,journal,note,create}
# shellcheck source-path=SCRIPTDIR source=desktop_prelude.sh
source "$here/bench/desktop_prelude.sh"
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT

cat > "$inner" <<'INNER'
set -euo pipefail
app=$1; floor=$2; here=$3; runs=$4; keep=$5; forms=$6
label="input desktop"
source "$here/bench/desktop_prelude.sh"
# The accessibility helper, the program's start and end, clicks where a control really is.
source "$here/app/tests/support/desktop_lib.sh"
[ "$keep" = - ] || out=$keep  # where a failure leaves its screen and the accessibility tree
text="Two weeks in Portugal, early June by sea"
path="/usr/bin/xmessage-and-some-more-letters-x"
today=$(date +%F)
db() { sqlite3 -cmd '.timeout 2000' "$work/data/app.orvane/guest.db" "$1" 2>/dev/null || true; }
kept() {  # the characters of $1 that $2 keeps from the start
  /usr/bin/python3 -c 'import sys
a, b = sys.argv[1], sys.argv[2]
n = 0
while n < min(len(a), len(b)) and a[n] == b[n]: n += 1
print(n)' "$1" "$2"
}
shots() { k=-; if [ "$keep" != - ] && [ "$i" = 1 ]; then k="$keep/$1"; mkdir -p "$k"; fi; }
typing() { /usr/bin/python3 "$here/bench/input_desktop.py" "$k" "$@"; }
box() { a11y box "$@" --wait 20 | tr ' ' ,; }  # a control's "x,y,w,h", once reachable

# The prepared profile: Russian, a task due today with a finished focus on it (its session is
# reached from the task's card), a note.
make_profile "$app" "$work/template" \
  '{"id":1,"cmd":"settings_set","args":{"key":"language","value":"ru"}}' \
  "{\"id\":2,\"cmd\":\"tasks_create\",\"args\":{\"title\":\"Plan vacation\",\"dueDate\":\"$today\"}}" \
  '{"id":3,"cmd":"notes_create","args":{"title":"Trip","body":""}}' || exit 1
task=$(sqlite3 "$work/template/app.orvane/guest.db" "SELECT id FROM tasks WHERE title = 'Plan vacation'")
make_profile "$app" "$work/template" \
  "{\"id\":1,\"cmd\":\"timer_start\",\"args\":{\"taskId\":$task}}" \
  'sleep 1.5' \
  '{"id":2,"cmd":"timer_stop","args":{}}' || exit 1

section() {  # from the rail, or from the sections menu where the screen has no rail
  a11y point 'Разделы|Задачи' --wait 30 >/dev/null || fail "the main window shows no sections"
  if a11y point "$1" --role 'push button' --wait 0 >/dev/null; then
    click "$1" --role 'push button'
  else
    click 'Разделы'
    click "$1.*" --role 'menu item'
  fi
}
# Each form: reached, then `field` (x y), `finish` (x,y or Return), `typed`; `stored` reads back.
# reach [--margin] <name> [options]: scrolls the page under the pointer's place until the control
# is on screen and a click reaches it. The place is three quarters across the window, or with
# --margin the main view's right margin, for a page that carries a box scrolling on its own: a
# wheel that starts over it scrolls only that box (the settings' allow list keeps its scroll to
# itself), and the page stops where that box came under the pointer.
reach() {
  local main x y w h px
  main=$(geometry "$(window main)")
  IFS=, read -r x y w h <<<"$main"
  px=$((x + w * 3 / 4))
  if [ "$1" = --margin ]; then
    px=$((x + w - 16))
    shift
  fi
  for _ in $(seq 40); do
    a11y point "$@" --inside "$main" --wait 0.3 >/dev/null && return 0
    xdotool mousemove "$px" "$((y + h / 2))" click --repeat 3 --delay 30 5
    sleep 0.2
  done
  fail "no control named \"$1\" came into the window"
}
go_settings() {
  section 'Настройки'
  click 'Блокировка.*'
  reach --margin 'Программы.*' --role 'toggle button'
  click 'Программы.*' --role 'toggle button'
  reach --margin 'Добавить' --role 'push button'
  field=$(box 'Путь к программе' --role entry) || fail "no program field"
  finish=$(a11y point 'Добавить' --role 'push button' --wait 5 | tr ' ' ,) || fail "no add button"; typed=$path
}
stored_settings() { db "SELECT pattern FROM rules WHERE pattern LIKE '/usr/bin/x%' ORDER BY id DESC LIMIT 1"; }
card() {
  section 'Задачи'
  click 'Plan vacation' --role 'push button'
  a11y point 'Новый шаг' --role entry --wait 20 >/dev/null || fail "the task card did not open"
}
go_description() {
  card
  field=$(box 'Описание' --role entry) || fail "no description field"
  finish=$(a11y point 'Новый шаг' --role entry --wait 0 | tr ' ' ,); typed=$text
}
stored_description() { db "SELECT notes FROM tasks WHERE title = 'Plan vacation'"; }
go_steps() {
  card
  field=$(box 'Новый шаг' --role entry); finish=Return; typed=$text
}
stored_steps() { db "SELECT title FROM task_steps ORDER BY id DESC LIMIT 1"; }
go_journal() {
  card
  # The card of the timer's task holds its context: the last focus on it, and its journal.
  click 'В таймер' --role 'push button'
  reach 'Продолжение задачи.*'
  click 'Продолжение задачи.*'
  reach 'Открыть сессию' --role 'push button'
  click 'Открыть сессию' --role 'push button'
  field=$(box 'Пояснение к сессии' --role entry) || fail "the session journal did not open"
  finish=$(a11y point 'Сохранить' --role 'push button' --wait 5 | tr ' ' ,); typed=$text
}
stored_journal() { db "SELECT body FROM session_annotations ORDER BY updated_at DESC LIMIT 1"; }
go_note() {
  section 'Заметки'
  click 'Trip.*' --role 'push button'
  local b x y w h
  b=$(a11y box 'Заголовок' --role entry --wait 20) || fail "the note did not open"
  read -r x y w h <<<"$b"
  xdotool mousemove "$((x + w / 2))" "$((y + h + 40))" click 1  # the text, shown, opens its editor
  field=$(box 'Текст' --role entry) || fail "the note editor did not open"
  finish="$((x + w / 2)),$((y + h / 2))"; typed=$text
}
stored_note() { db "SELECT body FROM notes WHERE title = 'Trip'"; }
go_create() {
  section 'Задачи'
  click 'Новая задача' --role 'push button'
  field=$(box 'Название задачи' --role entry) || fail "the new-task dialog did not open"
  finish=$(a11y point 'Создать задачу' --role 'push button' --wait 5 | tr ' ' ,); typed=$text
}
stored_create() { db "SELECT title FROM tasks WHERE title <> 'Plan vacation' ORDER BY id DESC LIMIT 1"; }

start_accessibility
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq "$runs"); do
  shots floor
  "$floor" --input >/dev/null 2>&1 &
  pid=$!
  mapped "$pid"; sleep 2
  IFS=, read -r wx wy _ _ <<<"$(geometry "$(xdotool search --onlyvisible --pid "$pid" | head -1)")"
  # Its one field: 265, 212, 570 x 80 in the window.
  echo "floor        $(typing "$((wx + 265)),$((wy + 212)),570,80" "$((wx + 700)),$((wy + 500))" "$text") run $i" | tee -a "$work/all"
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true

  for form in ${forms//,/ }; do
    fresh_profile "$work/template"
    XDG_DATA_HOME="$work/data" "$app" >/dev/null 2>>"$out/program.err" &
    program_pid=$!
    until_true 30 shown main || fail "main did not come up"
    "go_$form"
    sleep 0.5
    shots "$form"
    line=$(typing "$field" "$finish" "$typed")
    saved=""
    for _ in $(seq 50); do
      saved=$("stored_$form")
      [ "$saved" = "$typed" ] && break
      sleep 0.1
    done
    [ "$k" = - ] || import -window root "$k/end.png"  # the form as it settled
    kill -TERM "$program_pid"; wait "$program_pid" 2>/dev/null || true
    program_pid=
    printf '%-12s %s run %s saved %s of %s "%s"\n' "$form" "$line" "$i" "$(kept "$typed" "$saved")" "${#typed}" "$saved" | tee -a "$work/all"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# Per form over the runs: the median of the runs' medians and of their 95th percentiles, the
# latter against the floor's; the characters kept in all.
awk '{ name[$1] = 1; n[$1]++; med[$1, n[$1]] = $5; p95[$1, n[$1]] = $7; if ($1 != "floor") { s[$1] += $11; t[$1] += $13 } }
     function mid(a, k, c,   i, j, v, x) { for (i = 1; i <= c; i++) v[i] = a[k, i]
       for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
       return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
     END { f = mid(p95, "floor", n["floor"])
       printf "%-12s median %6.1f ms  p95 %6.1f ms\n", "floor", mid(med, "floor", n["floor"]), f
       for (k in name) if (k != "floor") printf "%-12s median %6.1f ms  p95 %6.1f ms  %.2f x the floor  saved %d of %d\n", k, mid(med, k, n[k]), mid(p95, k, n[k]), mid(p95, k, n[k]) / f, s[k], t[k] }' "$work/all"
INNER

desktop_session "$build" $((runs * 400 + 120)) "$inner" "$runs" "$keep" "$forms"
