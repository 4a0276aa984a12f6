#!/usr/bin/env bash
# The foreground reader under sway (wlroots), headless, with XWayland:
#   wayland_sway.sh <foreground_probe> <orvane-app>
# A native Wayland window (foot, and a copy of it as `game`) and an XWayland one (xmessage) in
# turn in front: the probe names each, with full screen as busy, the process from sway's IPC
# and, without the IPC, the program from the app id's desktop entry; the idle time comes from
# the compositor. Then the program itself in a focus, with the native `game` in front: its
# watcher records a violation for it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
probe=$1
program=$2
command -v sway >/dev/null || { echo "sway: skipped (not installed)"; exit 0; }
wl_setup sway
copy_in "$probe" "$program" /usr/bin/foot
mv "$wl/foot" "$wl/game"
printf 'xwayland enable\noutput HEADLESS-1 resolution 1600x1000\n' >"$wl/conf"
wl_env=(WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
start_user "$wl/sway.log" sway -c "$wl/conf"
sock_ready() { compgen -G "$run/sway-ipc.*.sock" >/dev/null && [ -S "$run/wayland-1" ]; }
until_true 20 sock_ready || { cat "$wl/sway.log"; wl_fail "sway did not start"; wl_finish; }
sock=$(compgen -G "$run/sway-ipc.*.sock" | head -n 1)
wl_env=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway)
sway() { as_user swaymsg "$@" >/dev/null; }
# sway hands its XWayland display to what it starts.
sway "exec echo \$DISPLAY > $run/display"
until_true 10 test -s "$run/display" || wl_fail "no XWayland display"
wl_env+=(DISPLAY="$(cat "$run/display")")

sway "exec foot sleep 600"
sway "exec $wl/game --app-id game sleep 600"
as_user xmessage -name blocked "not allowed" >/dev/null 2>&1 &
wl_pids+=($!)
has() { as_user swaymsg -t get_tree | grep -q "\"$1\""; }
until_true 20 has foot || wl_fail "foot did not come up"
until_true 20 has game || wl_fail "game did not come up"
until_true 20 has Xmessage || wl_fail "xmessage did not come up"

sway '[app_id="foot"] focus'
j=$(as_user "$wl/foreground_probe")
wl_check "native foot" "$j" "j['exe'] == '/usr/bin/foot' and j['class'] == 'foot' and j['pid'] > 0 and not j['busy'] and any('sway' in l for l in j['limits'])"
sway '[class="Xmessage"] focus'
j=$(as_user "$wl/foreground_probe")
wl_check "xwayland xmessage" "$j" "j['exe'] == '/usr/bin/xmessage' and j['class'] == 'Xmessage' and j['pid'] > 0"
sway '[app_id="game"] focus'
sway 'fullscreen enable'
j=$(as_user "$wl/foreground_probe")
wl_check "native full screen" "$j" "j['exe'] == '$wl/game' and j['fullscreen'] and j['busy']"
sway 'fullscreen disable'
sway '[app_id="foot"] focus'
# Without sway's IPC the app id names the program through its desktop entry.
j=$(as_user env -u SWAYSOCK "$wl/foreground_probe")
wl_check "app id only" "$j" "j['exe'] == '/usr/bin/foot' and j['pid'] == 0"
j=$(as_user "$wl/foreground_probe" --idle-after 3)
wl_check "idle" "$j" "j['idle'] >= 2 and any('idle' in l for l in j['limits'])"

# The program in a focus taken over at start, and the native `game` brought in front.
data=$wl/data
mkdir -p "$data"
chown "$wl_user:$wl_user" "$data"
wl_env+=(XDG_DATA_HOME="$data/share" XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache"
  WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 ORVANE_TRACE=1)
seed=$(printf '%s\n' '{"id":1,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}' |
  as_user "$wl/orvane-app" --headless 2>&1) || true
grep -q '"id":1,"ok"' <<<"$seed" || wl_fail "the focus did not start: $seed"
start_user "$wl/program.log" dbus-run-session -- "$wl/orvane-app"
program_group=$last_pid
up() { grep -q 'окно=orvane-app' "$wl/program.log"; }
until_true 40 up || { tail -n 20 "$wl/program.log"; wl_fail "the program's window never came up"; }
# The main window takes the focus when it maps: the native window is brought back after it.
sway '[app_id="game"] focus'
traced() { grep -q 'окно=game' "$wl/program.log"; }
until_true 20 traced || { tail -n 20 "$wl/program.log"; wl_fail "the watcher never saw game"; }
# A window the program maps (the mini window at the warning) takes the focus under sway, as
# any new window does: the user goes back to `game`, as they would.
blocked() {
  grep 'окно=game' "$wl/program.log" | grep -q '→ \[show' && return 0
  as_user swaymsg -t get_tree | python3 -c 'import json,sys
def walk(n):
  if n.get("focused") and n.get("pid"): print(n.get("app_id") or n.get("window_properties",{}).get("class"), n.get("name"))
  for c in n.get("nodes",[])+n.get("floating_nodes",[]): walk(c)
walk(json.load(sys.stdin))' >>"$wl/focused.log" 2>&1
  sway '[app_id="game"] focus'
  return 1
}
until_true 20 blocked || { grep 'окно=' "$wl/program.log" | tail -n 5; wl_fail "game in front was not blocked"; }
end_group "$program_group"
stats=$(printf '%s\n' '{"id":1,"cmd":"stats_violations","args":{}}' | as_user "$wl/orvane-app" --headless 2>"$wl/stats.err") || true
grep -q 'game' <<<"$stats" && wl_passes=$((wl_passes + 1)) || wl_fail "no violation recorded for game: $stats $(tail -n 5 "$wl/stats.err")"
wl_finish
