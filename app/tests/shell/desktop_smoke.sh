#!/usr/bin/env bash
# The built program as a desktop (run by under_display.sh): only main is mapped after start,
# closing it hides it, a second start exits 0 and brings it forward again, SIGTERM ends it with 0;
# a start that fails shows its report with no window of the program behind it.
#   desktop_smoke.sh <orvane-app>
set -euo pipefail
app=$1
"$app" >"$ORVANE_TEST_OUT/smoke.out" 2>"$ORVANE_TEST_OUT/smoke.err" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
fail() { echo "desktop smoke: $*" >&2; wmctrl -l >&2 || true; cat "$ORVANE_TEST_OUT/smoke.err" >&2; exit 1; }
mapped() { wmctrl -l | grep -c -E 'Лурвен|Lurven' || true; }
wait_for() { for _ in $(seq 200); do [ "$(mapped)" = "$1" ] && return 0; sleep 0.1; done; return 1; }

wait_for 1 || fail "main did not come up alone"
sleep 1
[ "$(mapped)" = 1 ] || fail "more than main is mapped"
wmctrl -c "$(wmctrl -l | grep -E 'Лурвен|Lurven' | head -1 | awk '{$1=$2=$3=""; sub(/^ +/, ""); print}')"
wait_for 0 || fail "closing main did not hide it"
kill -0 $pid || fail "closing main ended the program"
timeout 20 "$app" >/dev/null 2>&1 || fail "the second start did not end with 0"
wait_for 1 || fail "the second start did not bring main forward"
import -window root "$ORVANE_TEST_OUT/desktop_smoke.png"
# A log-out's SIGTERM ends it through the exit routine, with 0.
kill -TERM $pid
(sleep 15; kill -KILL $pid) >/dev/null 2>&1 &
guard=$!
code=0
wait $pid || code=$?
trap - EXIT
kill $guard 2>/dev/null || true
[ "$code" = 0 ] || fail "SIGTERM ended the program with $code"

# A database that is not this program's: the start fails, its report comes up alone (no empty
# main window behind it), and once the report is closed the program ends with 1.
guest="$XDG_DATA_HOME/app.orvane/guest.db"
[ -f "$guest" ] || fail "no guest.db after the first start"
head -c 4096 /dev/zero | tr '\0' x >"$guest"
"$app" >"$ORVANE_TEST_OUT/failed.out" 2>"$ORVANE_TEST_OUT/smoke.err" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
role_mapped() {
  local id
  for id in $(xdotool search --onlyvisible --name 'Лурвен|Lurven' 2>/dev/null); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q "= \"$1\"$" && return 0
  done
  return 1
}
box=
for _ in $(seq 200); do
  box=$(xdotool search --onlyvisible --name 'не запустился|failed to start' 2>/dev/null | head -1) || true
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "the failed start showed no report"
sleep 1
import -window root "$ORVANE_TEST_OUT/failed_start.png"
for role in main mini overlay; do
  ! role_mapped "$role" || fail "the $role window is mapped behind the report of a failed start"
done
wmctrl -i -c "$box"
code=0
timeout 20 tail --pid=$pid -f /dev/null || true
wait $pid || code=$?
trap - EXIT
[ "$code" = 1 ] || fail "the failed start ended with $code, not 1"
grep -q "ошибка базы данных" "$ORVANE_TEST_OUT/smoke.err" || fail "the failed start said nothing of its database"
echo "desktop smoke: ok"
