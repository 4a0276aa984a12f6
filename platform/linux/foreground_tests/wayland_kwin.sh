#!/usr/bin/env bash
# The foreground reader under KWin (KDE Plasma), headless, with XWayland:
#   wayland_kwin.sh <foreground_probe> <orvane-app>
# A native Wayland window (a GTK 3 window, and the same run by a copy of python named `game`)
# and an XWayland one (xmessage) in turn in front: the probe names each, through the script it
# loads into KWin, with full screen as busy and the idle time from the compositor; the script is
# gone once the probe ends, and a caller other than KWin is refused. Then the program itself in
# a focus, with the native `game` in front: its watcher records a violation for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
probe=$1
program=$2
command -v kwin_wayland >/dev/null || { echo "kwin: skipped (not installed)"; exit 0; }
wl_setup kwin
# The installed binary carries file capabilities, which an unprivileged start is refused in a
# container; the copy has none.
copy_in "$probe" "$program" "$(command -v kwin_wayland)" /usr/bin/python3 "$here/gtk_window.py"
mv "$wl/python3" "$wl/game"
python=$(readlink -f /usr/bin/python3)
# KWin on a session bus of its own, which the clients, the probe and the program then share.
start_user "$wl/kwin.log" dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/bus"; shift; exec "$@"' _ \
  "$run" "$wl/kwin_wayland" --virtual --width 1600 --height 1000 --xwayland --socket wayland-k
kwin_pid() { pgrep -f -- "^$wl/kwin_wayland" | head -n 1; }
# Its XWayland display: the X server it started (another test's X server may come and go meanwhile).
xdisplay() { ps -o args= --ppid "$(kwin_pid)" 2>/dev/null | awk '$1 ~ /Xwayland$/ && $2 ~ /^:[0-9]+$/ {print $2; exit}'; }
kwin_up() { [ -S "$run/wayland-k" ] && [ -s "$run/bus" ] && [ -n "$(xdisplay)" ]; }
until_true 30 kwin_up || { cat "$wl/kwin.log"; wl_fail "kwin did not start"; wl_finish; }
wl_env=(DBUS_SESSION_BUS_ADDRESS="$(cat "$run/bus")" WAYLAND_DISPLAY=wayland-k DISPLAY="$(xdisplay)"
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE QT_QPA_PLATFORM=offscreen)
scripting() { as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting --method "org.kde.kwin.Scripting.$1" "${@:2}"; }
until_true 20 scripting isScriptLoaded probe >/dev/null 2>&1 || wl_fail "KWin's scripting never answered"

# kwin_run <name> <js>: runs a script of the test's own in KWin, waits for its last line, unloads it.
# A script runs after `start` has answered, and prints into KWin's log. It is given `windows`,
# `active` and `activate(w)` under KWin 5's names or 6's.
kwin_runs=0
kwin_prelude='const kwin6 = workspace.windowList !== undefined;
const windows = kwin6 ? workspace.windowList() : workspace.clientList();
const active = kwin6 ? workspace.activeWindow : workspace.activeClient;
function activate(w) { if (kwin6) workspace.activeWindow = w; else workspace.activeClient = w; }'
kwin_run() {
  kwin_runs=$((kwin_runs + 1))
  local name="test$kwin_runs.$1" file="$wl/test$kwin_runs.js"
  printf '(function () {\n%s\n%s\n})();\nprint("orvane-test done %s");\n' "$kwin_prelude" "$2" "$name" >"$file"
  chmod 644 "$file"
  scripting loadScript "$file" "$name" >/dev/null
  scripting start >/dev/null
  until_true 10 grep -q "orvane-test done $name" "$wl/kwin.log" || wl_fail "KWin did not run $name"
  scripting unloadScript "$name" >/dev/null
}
# activate <resource class> [js run on it as c]: brings that window in front.
activate() {
  kwin_run "activate-$1" "for (const c of windows)
    if (c.resourceClass == \"$1\") { activate(c); ${2:-} }"
}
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
wl_check "native window" "$j" "j['exe'] == '$python' and j['class'] == 'native' and j['pid'] > 0 and not j['busy'] and any('KWin' in l for l in j['limits'])"
activate xmessage
j=$(as_user "$wl/foreground_probe")
wl_check "xwayland xmessage" "$j" "j['exe'] == '/usr/bin/xmessage' and j['class'] == 'Xmessage' and j['pid'] > 0"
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
report_case well-formed "j['exe'] == '$wl/game' and j['class'] == 'reported' and j['pid'] == $game_pid" \
  "$id, '$game_pid', 'reported', '', 'normal', '0', '0'"
for bad in "'x'.repeat(257), '$game_pid', 'reported', '', 'normal', '0', '0'" \
  "$id, '${game_pid}x', 'reported', '', 'normal', '0', '0'" \
  "$id, '$game_pid', 'x'.repeat(257), '', 'normal', '0', '0'" \
  "$id, '$game_pid', 'reported', '', 'utility', '0', '0'" \
  "$id, '$game_pid', 'reported', '', 'normal', 'true', '0'"; do
  report_case malformed "j['exe'] is None and j['pid'] == 0" "$bad"
done

# While the probe waits for the idle time, a caller other than KWin tells of a window: refused,
# and the probe still names the one in front.
as_user "$wl/foreground_probe" --idle-after 3 >"$wl/idle.json" &
probe_pid=$!
until_true 10 loaded || wl_fail "the probe's script never loaded"
if forged=$(as_user timeout 10 gdbus call --session --dest app.orvane.Focus --object-path /app/orvane/Focus \
  --method app.orvane.Focus.Activated '{00000000-0000-0000-0000-000000000001}' 1 forged '' normal 1 0 2>&1); then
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

# The program in a focus taken over at start, and the native `game` brought in front.
data=$wl/data
mkdir -p "$data"
chown "$wl_user:$wl_user" "$data"
wl_env+=(XDG_DATA_HOME="$data/share" XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache"
  WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 ORVANE_TRACE=1)
seed=$(printf '%s\n' '{"id":1,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}' |
  as_user "$wl/orvane-app" --headless 2>&1) || true
grep -q '"id":1,"ok"' <<<"$seed" || wl_fail "the focus did not start: $seed"
start_user "$wl/program.log" "$wl/orvane-app"
program_group=$last_pid
up() { grep -q 'окно=orvane-app' "$wl/program.log"; }
until_true 40 up || { tail -n 20 "$wl/program.log"; wl_fail "the program's window never came up"; }
# The main window takes the focus when it maps: the native window is brought back after it, and
# again after any window the program maps, as the user would.
blocked() {
  grep 'окно=game' "$wl/program.log" | grep -q '→ \[show' && return 0
  activate game
  return 1
}
until_true 30 blocked || { grep 'окно=' "$wl/program.log" | tail -n 5; wl_fail "game in front was not blocked"; }
end_group "$program_group"
stats=$(printf '%s\n' '{"id":1,"cmd":"stats_violations","args":{}}' | as_user "$wl/orvane-app" --headless 2>/dev/null) || true
grep -q 'game' <<<"$stats" && wl_passes=$((wl_passes + 1)) || wl_fail "no violation recorded for game: $stats"
gone && wl_passes=$((wl_passes + 1)) || wl_fail "the program left its script loaded in KWin"
wl_finish
