#!/usr/bin/env bash
# The X11 foreground reader against real windows, run by under_display.sh (its own Xvfb, openbox
# and session bus):
#   foreground_display.sh <foreground_probe> <test_window>
# Our bare XCB window, copied as `game` and `chrome`, read for its path, class and process (no
# _NET_WM_PID, so X-Resource must tell), the browser rule, a DOCK window as a flyout, full screen
# as busy, and the idle time reset by xdotool. Then Chromium, with its accessibility tree on and
# the accessibility bus of at-spi-bus-launcher, showing a loopback page: its host is read.
set -euo pipefail
probe=$1
window=$2
tmp=$(mktemp -d)
pids=()
browser_group=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Chromium's helper processes outlive its main one for a moment and may still write into its
  # profile folder: the whole group goes, and the folder is removed once they have let go.
  if [ -n "$browser_group" ]; then kill -- "-$browser_group" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$tmp" 2>/dev/null && break
    sleep 0.5
  done
  rm -rf "$tmp" 2>/dev/null || true
}
trap cleanup EXIT
fails=0
passes=0

# check <name> <json> <python expression over j>
check() {
  if python3 -c 'import json,sys; j=json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' "$2" "$3"; then
    passes=$((passes + 1))
  else
    echo "FAIL $1: $3 on $2"
    fails=$((fails + 1))
  fi
}

# show <copy> [test_window arguments]: starts a window and waits for its id.
show() {
  local exe=$1
  shift
  rm -f "$tmp/id"
  "$exe" "$@" > "$tmp/id" &
  pids+=($!)
  last_pid=$!
  for _ in $(seq 50); do [ -s "$tmp/id" ] && break; sleep 0.1; done
  last_id=$(cat "$tmp/id")
}

activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowactivate "$1" >/dev/null 2>&1 || true
  sleep 0.3
}

cp "$window" "$tmp/game"
cp "$window" "$tmp/chrome"

# No display: no window and no idle time.
j=$(env -u DISPLAY "$probe")
check "no display" "$j" 'j["exe"] is None and j["idle"] == 0'

show "$tmp/game" --class Game
activate "$last_id"
j=$("$probe")
check "game" "$j" "j['exe'] == '$tmp/game' and j['class'] == 'Game' and j['pid'] == $last_pid and not j['browser'] and not j['busy'] and not j['flyout'] and not j['shell']"

show "$tmp/chrome" --class Chromium
activate "$last_id"
j=$("$probe")
check "chrome" "$j" "j['exe'] == '$tmp/chrome' and j['browser'] and j['unread'] and j['host'] is None and not j['busy']"

show "$tmp/game" --class Game --fullscreen
activate "$last_id"
j=$("$probe")
check "full screen" "$j" "j['exe'] == '$tmp/game' and j['fullscreen'] and j['busy']"

show "$tmp/chrome" --class Chromium --fullscreen
activate "$last_id"
j=$("$probe")
check "browser in full screen" "$j" "j['fullscreen'] and not j['busy']"

show "$tmp/game" --class Panel --type dock --set-active
sleep 0.3
j=$("$probe")
check "dock" "$j" "j['type'] == 'dock' and j['flyout'] and j['shell']"

sleep 2.2
j=$("$probe")
check "idle" "$j" "j['idle'] >= 2"
xdotool mousemove 20 20 mousemove 40 40
j=$("$probe")
check "idle reset" "$j" "j['idle'] == 0"

# Chromium's address bar through AT-SPI. Without Chromium or the bus launcher the step is said
# to be skipped, never passed.
launcher=/usr/libexec/at-spi-bus-launcher
if [ -x /usr/bin/chromium ] && [ -x "$launcher" ]; then
  "$launcher" --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  mkdir -p "$tmp/site"
  echo '<!doctype html><title>loopback</title><p>page</p>' > "$tmp/site/index.html"
  python3 -m http.server --bind 127.0.0.1 0 --directory "$tmp/site" > "$tmp/http.log" 2>&1 &
  pids+=($!)
  port=
  for _ in $(seq 50); do
    port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$tmp/http.log" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  setsid env -u NO_AT_BRIDGE ACCESSIBILITY_ENABLED=1 /usr/bin/chromium --no-sandbox --no-first-run --disable-gpu \
    --force-renderer-accessibility --password-store=basic --user-data-dir="$tmp/chromium" \
    "http://127.0.0.1:$port/" > "$tmp/chromium.log" 2>&1 &
  pids+=($!)
  browser_group=$!
  j=
  for _ in $(seq 30); do
    sleep 1
    wid=$(xdotool search --onlyvisible --class chromium 2>/dev/null | tail -1 || true)
    [ -n "$wid" ] && xdotool windowactivate "$wid" >/dev/null 2>&1 || true
    j=$("$probe" --address)
    if python3 -c 'import json,sys; sys.exit(0 if json.loads(sys.argv[1])["host"] else 1)' "$j"; then break; fi
  done
  # Debian's Chromium under Xvfb has not been seen to put its tree on the bus here: that is said,
  # not passed; whatever address it does show must be the page's host.
  if python3 -c 'import json,sys; sys.exit(0 if json.loads(sys.argv[1])["host"] else 1)' "$j"; then
    check "chromium address" "$j" "j['reader'] and j['browser'] and j['host'] == '127.0.0.1' and not j['unread']"
  else
    check "chromium unread" "$j" "j['browser'] and j['unread'] and j['host'] is None"
    echo "chromium address: skipped (its accessibility tree did not reach the bus within 30 s)"
  fi
else
  echo "chromium address: skipped (no /usr/bin/chromium or $launcher)"
fi

echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
