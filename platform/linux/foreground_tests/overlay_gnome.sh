#!/usr/bin/env bash
# The overlay under GNOME Shell 43, headless, on two virtual monitors:
#   overlay_gnome.sh <orvane-app>
# A native window (a copy of foot as `game`, reading what is typed into a file) blocked on the
# second monitor during a focus: the overlay covers that monitor and has the focus (the
# program's own extension names it, with its frame), shows its card there, stays over the mini
# window, and has the keyboard (a thought typed through mutter's remote desktop input lands in
# the program, nothing in `game`); "Вернуться к работе" gives the focus back to `game`.
# Screenshots and the window stack come from an extension of the test's own (the shell refuses
# its Screenshot interface to other programs, and the program's extension takes none); they
# stay in the output folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
program=$1
out=${ORVANE_TEST_OUT:-$(mktemp -d)}
mkdir -p "$out"
command -v gnome-shell >/dev/null || { echo "gnome-shell overlay: skipped (not installed)"; exit 0; }
wl_setup "gnome overlay"
copy_in "$program" /usr/bin/foot "$here/login1_stand_in.py" "$here/keys_gnome.py"
mv "$wl/foot" "$wl/game"
uuid=focus@app.orvane
# The extension as the package builds it, in the user's folder before the shell starts: the
# program finds its own there and leaves it.
ext=$home/.local/share/gnome-shell/extensions/$uuid
mkdir -p "$ext"
gnome=$here/../../../packaging/gnome-shell
cp "$gnome/metadata.json" "$ext/"
python3 -c 'import sys; s=open(sys.argv[1]).read(); print(open(sys.argv[2]).read().replace("@SERVICE@", s), end="")' \
  "$gnome/service.js.in" "$gnome/extension-43.js.in" >"$ext/extension.js"
# Beside it, the test's own, for screenshots and the stack: never installed with the program.
shot_uuid=shot@test.orvane
mkdir -p "$home/.local/share/gnome-shell/extensions/$shot_uuid"
cp "$here/gnome_test_extension/metadata.json" "$here/gnome_test_extension/extension.js" \
  "$home/.local/share/gnome-shell/extensions/$shot_uuid/"
chown -R "$wl_user:$wl_user" "$home/.local"

start_user "$wl/system-bus.log" dbus-daemon --session --nofork --address="unix:path=$run/system_bus"
until_true 10 test -S "$run/system_bus" || { cat "$wl/system-bus.log"; wl_fail "no system bus"; wl_finish; }
system_bus=unix:path=$run/system_bus
start_user "$wl/login1.log" python3 "$wl/login1_stand_in.py" "$system_bus" "$run/login1.ready"
until_true 10 test -s "$run/login1.ready" || { cat "$wl/login1.log"; wl_fail "no login1"; wl_finish; }

rm -f "$run/gnome-shell-disable-extensions"
wl_env=(DBUS_SYSTEM_BUS_ADDRESS="$system_bus" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME)
# Two virtual monitors, side by side: the first 1600×1000, the second 1280×800.
# shellcheck disable=SC2016
start_user "$wl/shell.log" dbus-run-session -- bash -c '
  echo "$DBUS_SESSION_BUS_ADDRESS" >"$1"
  gsettings set org.gnome.shell disable-user-extensions false
  gsettings set org.gnome.shell enabled-extensions "[\"$2\", \"$3\"]"
  exec gnome-shell --headless --wayland --virtual-monitor 1600x1000 --virtual-monitor 1280x800' _ "$run/bus" "$uuid" "$shot_uuid"
shell_pid=$last_pid
trap 'end_group "$shell_pid"; wl_cleanup' EXIT
until_true 90 grep -q 'GNOME Shell started at' "$wl/shell.log" || { tail -n 30 "$wl/shell.log"; wl_fail "the shell did not start"; wl_finish; }
socket=$(sed -n "s/.*Using Wayland display name '\([^']*\)'.*/\1/p" "$wl/shell.log" | head -n 1)
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\),.*/\1/p' "$wl/shell.log" | head -n 1)
cookie=$(compgen -G "$run/.mutter-Xwaylandauth.*" | head -n 1) || true
[ -n "$display" ] && [ -n "$cookie" ] || wl_fail "no XWayland display ($display) or cookie ($cookie)"
wl_env=(DBUS_SESSION_BUS_ADDRESS="$(cat "$run/bus")" WAYLAND_DISPLAY="$socket" DISPLAY="$display" XAUTHORITY="$cookie"
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME)
wl_program_data
shell() { as_user gdbus call --session --dest org.gnome.Shell --object-path /app/orvane/Shell --method "app.orvane.Shell.$1" "${@:2}"; }
until_true 20 shell FocusedWindow >/dev/null 2>&1 || { tail -n 30 "$wl/shell.log"; wl_fail "the extension did not start"; wl_finish; }
shot() { as_user gdbus call --session --dest test.orvane.Shot --object-path /test/orvane/Shot --method "test.orvane.Shot.$1" "${@:2}"; }
until_true 5 shot Windows >/dev/null 2>&1 || { tail -n 30 "$wl/shell.log"; wl_fail "the test's extension did not start"; wl_finish; }
# The monitors as mutter lays them out: "x y width height" each.
monitors=$(as_user gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
  --method org.gnome.Mutter.DisplayConfig.GetCurrentState | python3 -c '
import re, sys
s = sys.stdin.read()
# logical monitors: (x, y, scale, transform, primary, [(connector, vendor, product, serial)], props)
for m in re.finditer(r"\((-?\d+), (-?\d+), (?:double )?[\d.]+, (?:uint32 )?\d+, (?:true|false), \[\(\x27([^\x27]*)\x27", s):
    print(m.group(1), m.group(2), m.group(3))')
second=$(sed -n 2p <<<"$monitors" | cut -d' ' -f1,2)
[ -n "$second" ] || { wl_fail "the shell did not make two monitors: $monitors"; wl_finish; }
# The second monitor's frame: where the first ends, at its size.
frame="$second 1280 800"
wl_keys() { as_user python3 "$wl/keys_gnome.py" "$@"; }
# focused: pid and frame of the window in front, as the extension tells them ("none" without one).
focused() {
  shell FocusedWindow | python3 -c 'import re, sys
s = sys.stdin.read()
m = re.match(r"\(true, uint64 \d+, uint32 (\d+), .*, (-?\d+), (-?\d+), (-?\d+), (-?\d+)\)$", s.strip())
print(" ".join(m.groups()) if m else "none")'
}
# windows: the windows bottom to top, as mutter draws them, one JSON record a line.
windows() {
  shot Windows | python3 -c 'import ast, json, sys
for w in json.loads(ast.literal_eval(sys.stdin.read().strip())[0]): print(json.dumps(w))'
}

: >"$data/typed"
chown "$wl_user" "$data/typed"
# A new window opens on the monitor the pointer is on: the pointer goes to the second first.
wl_keys @2400,400 || wl_fail "mutter's remote desktop input did not start"
start_user "$wl/game.log" "$wl/game" --app-id game --title game sh -c "cat > $data/typed"
game=$last_pid
game_id=
# A new window does not take the focus from the one in front (nor has any the focus in the
# overview, where the shell starts): brought forward as a user would, by a click or the switcher.
in_front() {
  shot ActivatePid "$game" game >/dev/null 2>&1 && sleep 0.2 &&
    game_id=$(shell FocusedWindow | sed -n "s/^(true, uint64 \([0-9]*\), uint32 $game, .*/\1/p") && [ -n "$game_id" ]
}
until_true 20 in_front || wl_fail "game did not come up in front"
read -r pid x _ <<<"$(focused)"
[ "$pid" = "$game" ] && [ "$x" -ge "${second% *}" ] && wl_passes=$((wl_passes + 1)) ||
  wl_fail "game did not open on the second monitor: $(focused)"
# The keys reach the window in front, every one: typed into `game` before the program starts,
# they land whole.
wl_keys probe Return || wl_fail "the keys could not be typed"
until_true 10 grep -qx probe "$data/typed" && wl_passes=$((wl_passes + 1)) ||
  wl_fail "keys typed into game did not reach it whole: $(cat "$data/typed")"

wl_game_in_front() {
  wl_seen=$(focused)
  [ "${wl_seen%% *}" = "$game" ]
}
# A window the program maps may take the focus: the user goes back to `game`.
wl_game_front() { wl_game_in_front || shot Activate "$game_id"; }
wl_start_program || wl_finish
wl_check_warned_in_place
wl_wait_blocked || wl_finish
cover() { [ "$(focused)" = "$program_pid $frame" ]; }
program_pid=$program_group
until_true 2 cover && wl_passes=$((wl_passes + 1)) || wl_fail "the overlay does not cover the second monitor with the focus: $(focused), not $program_pid $frame"
card_at=$SECONDS

# wl_shot <x> <y> <width> <height> <png>: written by the shell, as the user.
wl_shot() { shot Screenshot "$1" "$2" "$3" "$4" "$5" >/dev/null; }
# The program's windows, by the role each has, bottom to top.
wl_stack() { windows | python3 -c 'import json, sys
for l in sys.stdin:
    w = json.loads(l)
    if w["pid"] == int(sys.argv[1]) and w["shown"]: print(w["role"])' "$program_pid"; }
# mini [x y]: the mini window's id; with a place, only when its frame is there.
mini() { windows | python3 -c 'import json, sys
for l in sys.stdin:
    w = json.loads(l)
    if w["pid"] == int(sys.argv[1]) and w["role"] == "mini" and (len(sys.argv) < 3 or w["frame"][:2] == [int(v) for v in sys.argv[2:]]):
        print(w["id"])' "$program_pid" "$@"; }
# wl_put_mini <x> <y>: moved, as the user may drag it; answers once mutter has it there, drawn.
wl_put_mini() {
  local id
  id=$(mini)
  [ -n "$id" ] && shot Move "$id" "$1" "$2" >/dev/null || return 1
  mini_at() { [ -n "$(mini "$1" "$2")" ]; }
  until_true 3 mini_at "$1" "$2" && sleep 0.5
}
sleep 1
wl_check_card ${frame} gnome_overlay.png
windows >"$out/gnome_windows.txt"
wl_check_mini_under 500 100 "$((${second% *} + 974))" 40
until_true 2 cover || wl_fail "the overlay lost the focus: $(focused)"
wl_check_overlay_keys "$card_at"
wl_finish
