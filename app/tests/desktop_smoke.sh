#!/usr/bin/env bash
# The built program as a desktop (run by under_display.sh): only main is mapped after start,
# closing it hides it, a second start exits 0 and brings it forward again, SIGTERM ends it with 0.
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
echo "desktop smoke: ok"
