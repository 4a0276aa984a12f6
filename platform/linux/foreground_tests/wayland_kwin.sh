#!/usr/bin/env bash
# The foreground reader under KWin (KDE Plasma), headless, with XWayland:
#   wayland_kwin.sh <foreground_probe> <orvane-app>
# A native Wayland window (a GTK 3 window, and the same run by a copy of python named `game`)
# and an XWayland one (xmessage) in turn in front: the probe names each, through the script it
# loads into KWin, with its frame, full screen as busy and the idle time from the compositor;
# xmessage is brought forward by its X11 id; reports of another form are no window; the script
# is gone once the probe ends, and a caller other than KWin is refused. A reader whose script
# another caller unloads, one running while KWin restarts and one started before KWin load the
# script again and read on, saying so once. Then the program itself in a focus, with the native
# `game` in front: its watcher records a violation for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
probe=$1
program=$2
command -v kwin_wayland >/dev/null || { echo "kwin: skipped (not installed)"; exit 0; }
wl_setup kwin
# shellcheck source=kwin_lib.sh
source "$here/kwin_lib.sh"
copy_in "$probe" "$program" /usr/bin/python3 "$here/gtk_window.py"
mv "$wl/python3" "$wl/game"
python=$(readlink -f /usr/bin/python3)
# The session bus outlives KWin, which is stopped and started again under a running reader.
kwin_own_bus
kwin_start --width 1600 --height 1000

# Lists the windows KWin has into its log, as lines "class pid active".
windows() {
  kwin_run list 'for (const c of windows)
    print("orvane-test window " + c.resourceClass + " " + c.pid + " " + (c === active));'
}
has() {
  windows
  grep -q "orvane-test window $1 " "$wl/kwin.log"
}

start_user "$wl/native.log" env GDK_BACKEND=wayland NO_AT_BRIDGE=1 /usr/bin/python3 "$wl/gtk_window.py" native
start_user "$wl/game.log" env GDK_BACKEND=wayland NO_AT_BRIDGE=1 "$wl/game" "$wl/gtk_window.py" game
start_user "$wl/xmessage.log" xmessage -name blocked "not allowed"
until_true 20 has native || { cat "$wl/native.log"; wl_fail "the native window did not come up"; }
until_true 20 has game || { cat "$wl/game.log"; wl_fail "game did not come up"; }
until_true 20 has xmessage || { cat "$wl/xmessage.log"; wl_fail "xmessage did not come up"; }

activate native
j=$(as_user "$wl/foreground_probe")
wl_check "native window" "$j" "j['exe'] == '$python' and j['class'] == 'native' and j['pid'] > 0 and not j['busy'] and any('KWin' in l for l in j['limits']) and j['frame'][2] > 0 and j['frame'][3] > 0"
# Without a runtime folder the script goes into a private folder of its own: a link another
# process left at a name in /tmp is never followed.
echo kept >"$wl/victim"
chown "$wl_user:$wl_user" "$wl/victim"
as_user ln -sf "$wl/victim" /tmp/app.orvane-kwin-focus.js
j=$(as_user env -u XDG_RUNTIME_DIR "$wl/foreground_probe")
wl_check "no runtime folder" "$j" "j['class'] == 'native' and open('$wl/victim').read() == 'kept\\n'"
rm -f /tmp/app.orvane-kwin-focus.js
activate xmessage
j=$(as_user "$wl/foreground_probe")
wl_check "xwayland xmessage" "$j" "j['exe'] == '/usr/bin/xmessage' and j['class'] == 'Xmessage' and j['pid'] > 0 and j['frame'][2] > 0"
# The X11 window brought forward by its X11 id through KWin, as the overlay brings its own; an
# id of no window is refused.
activate native
xid=$(as_user xdotool search --class Xmessage | head -n 1)
j=$(as_user "$wl/foreground_probe" --activate-x11 "$xid")
wl_check "activate by x11 id" "$j" "j['activated'] and j['class'] == 'Xmessage'"
activate native
j=$(as_user "$wl/foreground_probe" --activate-x11 0x7ffffff)
wl_check "activate no x11 window" "$j" "not j['activated'] and j['class'] == 'native'"
activate game 'c.fullScreen = true;'
j=$(as_user "$wl/foreground_probe")
wl_check "native full screen" "$j" "j['exe'] == '$wl/game' and j['class'] == 'game' and j['fullscreen'] and j['busy']"
game_pid=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["pid"])' "$j")
activate game 'c.fullScreen = false;'
activate native

# What KWin reports is read strictly: a report of another form is no window. Each case is sent
# through KWin while a probe waits, after the probe's script has told of the window in front.
loaded() { scripting isScriptLoaded app.orvane.focus | grep -q true; }
report_case() {
  as_user "$wl/foreground_probe" --idle-after 2 >"$wl/case.json" &
  local p=$!
  until_true 10 loaded || wl_fail "the probe's script never loaded"
  sleep 0.5
  kwin_run "report-$1" "callDBus('app.orvane.Focus', '/app/orvane/Focus', 'app.orvane.Focus', 'Activated', $3);"
  wait "$p" || wl_fail "the probe failed"
  wl_check "report $1" "$(cat "$wl/case.json")" "$2"
}
id="'{11111111-2222-3333-4444-555555555555}'"
frame="'-20,1000,480,320'"
report_case well-formed "j['exe'] == '$wl/game' and j['class'] == 'reported' and j['pid'] == $game_pid and j['frame'] == [-20, 1000, 480, 320]" \
  "$id, '$game_pid', 'reported', '', 'normal', '0', '0', $frame"
for bad in "'x'.repeat(257), '$game_pid', 'reported', '', 'normal', '0', '0', $frame" \
  "$id, '${game_pid}x', 'reported', '', 'normal', '0', '0', $frame" \
  "$id, '$game_pid', 'x'.repeat(257), '', 'normal', '0', '0', $frame" \
  "$id, '$game_pid', 'reported', '', 'utility', '0', '0', $frame" \
  "$id, '$game_pid', 'reported', '', 'normal', 'true', '0', $frame" \
  "$id, '$game_pid', 'reported', '', 'normal', '0', '4294967296', $frame" \
  "$id, '$game_pid', 'reported', '', 'normal', '0', '0', '10.5,0,480,320'" \
  "$id, '$game_pid', 'reported', '', 'normal', '0', '0', '0,0,-480,320'" \
  "$id, '$game_pid', 'reported', '', 'normal', '0', '0', '0,0,480'"; do
  report_case malformed "j['exe'] is None and j['pid'] == 0" "$bad"
done

# While the probe waits for the idle time, a caller other than KWin tells of a window: refused,
# and the probe still names the one in front.
as_user "$wl/foreground_probe" --idle-after 3 >"$wl/idle.json" &
probe_pid=$!
until_true 10 loaded || wl_fail "the probe's script never loaded"
if forged=$(as_user timeout 10 gdbus call --session --dest app.orvane.Focus --object-path /app/orvane/Focus \
  --method app.orvane.Focus.Activated '{00000000-0000-0000-0000-000000000001}' 1 forged '' normal 1 0 0,0,10,10 2>&1); then
  wl_fail "a caller other than KWin was heard: $forged"
else
  grep -q AccessDenied <<<"$forged" && wl_passes=$((wl_passes + 1)) || wl_fail "not refused as expected: $forged"
fi
wait "$probe_pid" || wl_fail "the probe failed"
j=$(cat "$wl/idle.json")
wl_check "idle" "$j" "j['idle'] >= 2 and any('idle' in l for l in j['limits'])"
wl_check "forged call ignored" "$j" "j['exe'] == '$python' and j['class'] == 'native' and not j['fullscreen']"
# The probe has ended: its script is no longer in KWin.
gone() { scripting isScriptLoaded app.orvane.focus | grep -q false; }
until_true 5 gone && wl_passes=$((wl_passes + 1)) || wl_fail "the script was left loaded in KWin"

# last_class <file>: the class of the last window a watching probe read.
last_class() { python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1]) if l.startswith("{\"exe")][-1]["class"])' "$1"; }
# said_once <file> <text>: the reader's standard error holds that line exactly once.
said_once() { [ "$(grep -c -- "$2" "$1")" = 1 ]; }

# Unloaded by another caller while the reader runs: the reader loads its script again and reads
# on; the window in front before is not taken as in front on its stale word.
activate native
as_user "$wl/foreground_probe" --watch 6 >"$wl/unload.out" 2>"$wl/unload.err" &
watch_pid=$!
until_true 10 loaded || wl_fail "the probe's script never loaded"
sleep 1.5
scripting unloadScript app.orvane.focus >/dev/null
activate game
wait "$watch_pid" || wl_fail "the watching probe failed"
[ "$(last_class "$wl/unload.out")" = game ] && wl_passes=$((wl_passes + 1)) ||
  wl_fail "after its script was unloaded the reader saw $(last_class "$wl/unload.out"), not game: $(cat "$wl/unload.out")"
said_once "$wl/unload.err" 'скрипт KWin выгружен' && said_once "$wl/unload.err" 'скрипт KWin загружен снова' &&
  wl_passes=$((wl_passes + 1)) || wl_fail "the unload and the reload were not said once each: $(cat "$wl/unload.err")"
activate native

# The program in a focus taken over at start, and the native `game` brought in front, again
# after any window the program maps, as the user would.
wl_program_data
wl_game_front() { activate game; }
wl_start_program && wl_wait_blocked || true
wl_check_violation
gone && wl_passes=$((wl_passes + 1)) || wl_fail "the program left its script loaded in KWin"

# KWin restarted under a running reader, as after a crash, and then a reader started while it is
# down: each loads the script into the new KWin and reads its windows.
# restart <label> <window class>: KWin stopped and started again, a window of that class in front.
restart() {
  kwin_stop
  [ "$1" = restart ] || { as_user "$wl/foreground_probe" --watch 16 >"$wl/$1.out" 2>"$wl/$1.err" & watch_pid=$!; }
  sleep 2
  kwin_start --width 1600 --height 1000
  start_user "$wl/$2.log" env GDK_BACKEND=wayland NO_AT_BRIDGE=1 "$wl/game" "$wl/gtk_window.py" "$2"
  until_true 20 has "$2" || { cat "$wl/$2.log"; wl_fail "the window after the restart did not come up"; }
  activate "$2"
  wait "$watch_pid" || wl_fail "the $1 probe failed"
  [ "$(last_class "$wl/$1.out")" = "$2" ] && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the $1 reader saw $(last_class "$wl/$1.out") after KWin's restart: $(cat "$wl/$1.out") $(cat "$wl/$1.err")"
  said_once "$wl/$1.err" 'скрипт KWin загружен снова' && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the $1 reader did not say once that it reads again: $(cat "$wl/$1.err")"
}
as_user "$wl/foreground_probe" --watch 18 >"$wl/restart.out" 2>"$wl/restart.err" &
watch_pid=$!
until_true 10 loaded || wl_fail "the probe's script never loaded"
restart restart again
restart before later
wl_finish
