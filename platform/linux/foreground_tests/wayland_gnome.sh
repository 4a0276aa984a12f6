#!/usr/bin/env bash
# The foreground reader under GNOME Shell 43, headless, with XWayland:
#   wayland_gnome.sh <foreground_probe> <orvane-app>
# As a new user meets it: the shell runs without the program's extension (and, as some systems
# have it, with the user's extensions switched off); the probe's first start installs it into the
# user's folder and says what to do, never nothing; at the next start of the shell the user runs
# the command it names, and the extension answers. Switched off later, it is named again with the
# command that brings it back. Then a native Wayland window (foot, a full-screen one, and a copy
# of foot as `game`) and an XWayland one (xmessage) in turn in front: the probe names each, with
# full screen as busy and the idle time from mutter. Then the program itself in a focus, with the
# native `game` in front: its watcher records a violation for it. Throughout, another process holds
# the extension's bus name from before the extension loads, answering with a window of its own:
# the reader asks the shell alone, and the extension brings windows forward for the program alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
probe=$1
program=$2
command -v gnome-shell >/dev/null || { echo "gnome-shell: skipped (not installed)"; exit 0; }
wl_setup gnome
copy_in "$probe" "$program" /usr/bin/foot "$here/login1_stand_in.py"
mv "$wl/foot" "$wl/game"
uuid=focus@app.orvane
ext=$home/.local/share/gnome-shell/extensions/$uuid
# The test's own extension brings windows forward as the user would, by a click or the switcher.
shot_uuid=shot@test.orvane
mkdir -p "$home/.local/share/gnome-shell/extensions/$shot_uuid"
cp "$here/gnome_test_extension/metadata.json" "$here/gnome_test_extension/extension.js" \
  "$home/.local/share/gnome-shell/extensions/$shot_uuid/"
chown -R "$wl_user:$wl_user" "$home/.local"

# The shell asks logind for its session at start: a stand-in on a system bus of the test's own.
start_user "$wl/system-bus.log" dbus-daemon --session --nofork --address="unix:path=$run/system_bus"
until_true 10 test -S "$run/system_bus" || { cat "$wl/system-bus.log"; wl_fail "no system bus"; wl_finish; }
system_bus=unix:path=$run/system_bus
start_user "$wl/login1.log" python3 "$wl/login1_stand_in.py" "$system_bus" "$run/login1.ready"
until_true 10 test -s "$run/login1.ready" || { cat "$wl/login1.log"; wl_fail "no login1"; wl_finish; }

# start_shell <n> [gsettings arguments]: the shell in a session bus of its own, the settings set
# before it starts; the session's address in $run/bus.<n>.
shell_pid=
start_shell() {
  local n=$1
  shift
  rm -f "$run/gnome-shell-disable-extensions" "$run/bus.$n" "$run"/.mutter-Xwaylandauth.*
  wl_env=(DBUS_SYSTEM_BUS_ADDRESS="$system_bus" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME)
  # shellcheck disable=SC2016
  start_user "$wl/shell.$n.log" dbus-run-session -- bash -c '
    out=$1
    shift
    [ $# -eq 0 ] || gsettings set "$@"
    echo "$DBUS_SESSION_BUS_ADDRESS" >"$out"
    exec gnome-shell --headless --wayland --virtual-monitor 1600x1000' _ "$run/bus.$n" "$@"
  shell_pid=$last_pid
  local log=$wl/shell.$n.log
  # Up once its start is over: its extensions are loaded by then.
  until_true 90 grep -q 'GNOME Shell started at' "$log" || { tail -n 30 "$log"; wl_fail "the shell did not start"; wl_finish; }
  local socket
  socket=$(sed -n "s/.*Using Wayland display name '\([^']*\)'.*/\1/p" "$log" | head -n 1)
  wl_env=(DBUS_SESSION_BUS_ADDRESS="$(cat "$run/bus.$n")" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
    XDG_CURRENT_DESKTOP=GNOME)
}
# The whole session goes, the services its bus started with it: the next start takes the same
# display name, and nothing is left mounted in the runtime folder.
stop_shell() {
  [ -n "$shell_pid" ] || return 0
  kill -TERM -- "-$shell_pid" 2>/dev/null || true
  until_true 15 eval '! kill -0 -- "-$shell_pid" 2>/dev/null' || kill -KILL -- "-$shell_pid" 2>/dev/null || true
  until_true 5 eval '! kill -0 -- "-$shell_pid" 2>/dev/null' || true
}
# On every way out, the session first: the document portal's mount goes with it.
trap 'stop_shell; wl_cleanup' EXIT
probe() { as_user "$wl/foreground_probe" "$@"; }
setup_of() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])["setup"] or "")' "$1"; }

start_shell 1 org.gnome.shell disable-user-extensions true
# The first start of the probe, as of the program: the extension lands in the user's folder and
# the user is told what to do, since the running shell cannot load it yet.
enable="gsettings set org.gnome.shell disable-user-extensions false && gnome-extensions enable $uuid"
j=$(probe)
wl_check "first start" "$j" "j['setup'] == '$enable' and any('$enable' in l and 'войдите заново' in l for l in j['limits']) and j['exe'] is None"
[ -f "$ext/extension.js" ] && [ -f "$ext/metadata.json" ] && wl_passes=$((wl_passes + 1)) || wl_fail "the extension was not installed into $ext"
grep -q 'function enable()' "$ext/extension.js" && ! grep -q 'export default' "$ext/extension.js" ||
  wl_fail "the user's folder holds another form than GNOME Shell 43's"
stop_shell

# The next login: the shell has loaded the extension, not enabled it; the command it is told
# to run, run as the user would, enables it at once.
start_shell 2 org.gnome.shell enabled-extensions "['$shot_uuid']"
# The squatter: the extension's name, taken before the extension can, answering for a window.
cat >"$wl/squatter.py" <<'PY'
import os, sys
from gi.repository import Gio, GLib
xml = """<node><interface name="app.orvane.Shell"><method name="FocusedWindow">
<arg type="b" direction="out"/><arg type="t" direction="out"/><arg type="u" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="b" direction="out"/><arg type="u" direction="out"/>
<arg type="i" direction="out"/><arg type="i" direction="out"/><arg type="i" direction="out"/>
<arg type="i" direction="out"/></method></interface></node>"""
def call(conn, sender, path, iface, method, params, invocation):
    invocation.return_value(GLib.Variant("(btussssbuiiii)", (True, 1, os.getpid(), "squat", "squat", "", "normal",
                                                             False, 0, 0, 0, 100, 100)))
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/app/orvane/Shell", Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], call)
def owned(*_):
    open(sys.argv[1], "w").write("up")
Gio.bus_own_name_on_connection(bus, "app.orvane.Shell", Gio.BusNameOwnerFlags.NONE, owned, None)
GLib.MainLoop().run()
PY
start_user "$wl/squatter.log" python3 "$wl/squatter.py" "$run/squatter.up"
until_true 10 test -s "$run/squatter.up" || { cat "$wl/squatter.log"; wl_fail "the squatter did not take the name"; }
j=$(probe)
wl_check "next login, the name squatted" "$j" "j['setup'] == '$enable' and any('выключены' in l for l in j['limits']) and j['exe'] is None"
as_user sh -c "$(setup_of "$j")" >"$wl/setup.log" 2>&1 || { cat "$wl/setup.log"; wl_fail "the setup command failed"; }
# The extension's object, on the shell's own connection: the squatter holds its name.
shell() { as_user gdbus call --session --dest org.gnome.Shell --object-path /app/orvane/Shell --method "app.orvane.Shell.$1" "${@:2}"; }
until_true 20 shell FocusedWindow >/dev/null 2>&1 || { tail -n 30 "$wl/shell.2.log"; wl_fail "the extension did not start"; wl_finish; }
# Where the system's folder holds the extension (the package puts it there), the program leaves
# the user's alone.
mkdir -p "$wl/system/gnome-shell/extensions" "$wl/fresh"
cp -r "$ext" "$wl/system/gnome-shell/extensions/"
chown "$wl_user:$wl_user" "$wl/fresh"
as_user env XDG_DATA_HOME="$wl/fresh" XDG_DATA_DIRS="$wl/system:/usr/share" "$wl/foreground_probe" >/dev/null
[ -z "$(ls -A "$wl/fresh")" ] && wl_passes=$((wl_passes + 1)) || wl_fail "the extension went into the user's folder beside the system's"
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\),.*/\1/p' "$wl/shell.2.log" | head -n 1)
cookie=$(compgen -G "$run/.mutter-Xwaylandauth.*" | head -n 1) || true
[ -n "$display" ] && [ -n "$cookie" ] || wl_fail "no XWayland display ($display) or cookie ($cookie)"
wl_env+=(DISPLAY="$display" XAUTHORITY="$cookie")

# A new native window does not take the focus from the one in front (and none has it in the
# overview, where the shell starts): each is brought forward once as the program brings its own
# overlay, by process and title, and then by the id the extension names it by.
shot() { as_user gdbus call --session --dest test.orvane.Shot --object-path /test/orvane/Shot --method "test.orvane.Shot.$1" "${@:2}"; }
until_true 10 shot Windows >/dev/null 2>&1 || { tail -n 30 "$wl/shell.2.log"; wl_fail "the test's extension did not start"; }
focused_id() { shell FocusedWindow | sed -n "s/^(true, uint64 \([0-9]*\), uint32 $1, .*/\1/p"; }
declare -A ids pids
# start_window <title> <cmd...>: the command makes a window titled <title>.
start_window() {
  local title=$1
  shift
  start_user "$wl/$title.log" "$@"
  pids[$title]=$last_pid
  # A window listed before it shows takes no focus: asked again until it has it.
  in_front() { shot ActivatePid "${pids[$title]}" "$title" >/dev/null 2>&1 && sleep 0.2 && [ -n "$(focused_id "${pids[$title]}")" ]; }
  until_true 20 in_front || { wl_fail "$title did not come up in front"; return 0; }
  ids[$title]=$(focused_id "${pids[$title]}")
}
j=$(probe)
wl_check "overview" "$j" "j['exe'] is None and j['setup'] is None and any('GNOME Shell 43' in l for l in j['limits'])"
start_window foot foot --title foot sleep 600
start_window xmessage xmessage -title xmessage "not allowed"
start_window game "$wl/game" --app-id game --title game sleep 600
start_window film foot --app-id film --title film --fullscreen sleep 600

j=$(probe)
wl_check "native full screen" "$j" "j['exe'] == '/usr/bin/foot' and j['class'] == 'film' and j['pid'] == ${pids[film]:-0} and j['fullscreen'] and j['busy']"
kill -- "-${pids[film]:-0}" 2>/dev/null || true
# No caller but the program brings a window forward through the extension.
shot Activate "${ids[xmessage]:-0}" >/dev/null
shell Activate "${ids[foot]:-0}" >/dev/null 2>"$wl/refused.log" && wl_fail "the extension brought a window forward for another caller" ||
  { grep -q AccessDenied "$wl/refused.log" && wl_passes=$((wl_passes + 1)) || wl_fail "not refused as denied: $(cat "$wl/refused.log")"; }
shot Activate "${ids[foot]:-0}" >/dev/null
j=$(probe)
wl_check "native foot" "$j" "j['exe'] == '/usr/bin/foot' and j['class'] == 'foot' and j['pid'] == ${pids[foot]:-0} and not j['busy'] and not j['fullscreen']"
j=$(probe --idle-after 3)
wl_check "idle" "$j" "j['idle'] >= 2 and j['exe'] == '/usr/bin/foot'"
shot Activate "${ids[xmessage]:-0}" >/dev/null
j=$(probe)
wl_check "xwayland xmessage" "$j" "j['exe'] == '/usr/bin/xmessage' and j['class'] == 'Xmessage' and j['pid'] == ${pids[xmessage]:-0}"

# Switched off, the extension is named with the command that brings it back, and that command
# works. A native window in front is then none (the X11 reader still reads XWayland's).
shot Activate "${ids[foot]:-0}" >/dev/null
# A reader running meanwhile says so once each way, asks for the command while it is off, and
# reads again once it is back.
probe --watch 26 >"$wl/watch.out" 2>"$wl/watch.err" &
watch_pid=$!
sleep 3
as_user gnome-extensions disable "$uuid"
j=$(probe)
wl_check "switched off" "$j" "j['setup'] == 'gnome-extensions enable $uuid' and any('выключено' in l and 'gnome-extensions enable $uuid' in l for l in j['limits']) and j['exe'] is None"
as_user sh -c "$(setup_of "$j")" >"$wl/setup.log" 2>&1 || { cat "$wl/setup.log"; wl_fail "the setup command failed"; }
j=$(probe)
wl_check "switched on again" "$j" "j['exe'] == '/usr/bin/foot' and j['setup'] is None"
wait "$watch_pid" || wl_fail "the watching probe failed"
watched=$(python3 -c 'import json,sys; print(json.dumps([json.loads(l) for l in open(sys.argv[1]) if l.startswith("{\"exe")]))' "$wl/watch.out")
wl_check "switched off and on under a running reader" "{\"lines\": $watched}" "any(l['setup'] == 'gnome-extensions enable $uuid' for l in j['lines']) and j['lines'][-1]['class'] == 'foot' and j['lines'][-1]['setup'] is None"
[ "$(grep -c 'выключено; выполните' "$wl/watch.err")" = 1 ] && [ "$(grep -c 'расширение GNOME Shell отвечает' "$wl/watch.err")" = 1 ] &&
  wl_passes=$((wl_passes + 1)) || wl_fail "the reader did not say once each way: $(cat "$wl/watch.err")"

# The program in a focus taken over at start, and the native `game` brought in front, again
# after any window the program maps, as the user would.
wl_program_data
wl_game_front() { shell FocusedWindow >>"$wl/focused.log" 2>&1; shot Activate "${ids[game]:-0}"; }
wl_start_program && wl_wait_blocked || true
wl_check_violation
stop_shell
wl_finish
