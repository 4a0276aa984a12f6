#!/usr/bin/env bash
# The foreground reader under sway (wlroots), headless, with XWayland:
#   wayland_sway.sh <foreground_probe> <orvane-app>
# A native Wayland window (foot, and a copy of it as `game`) and an XWayland one (xmessage) in
# turn in front: the probe names each, with full screen as busy, the process from sway's IPC
# and, without the IPC, the program from the app id's desktop entry; the idle time comes from
# the compositor. A window that names itself by a path, or only by its app id, is no path; an IPC
# that answers slowly, hugely or not at all holds the reader no longer than a moment. Then the program itself in a focus, with the native `game` in front: its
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
# Known only by their app ids: a name is that name whole, a path names no program.
sway "exec foot --app-id org.example.App sleep 600"
sway "exec foot --app-id ../../../../usr/bin/orvane-app sleep 600"
until_true 20 has org.example.App || wl_fail "org.example.App did not come up"
# sway's JSON writes "/" as "\/".
has_path() { as_user swaymsg -t get_tree | grep -qF '..\/usr\/bin\/orvane-app'; }
until_true 20 has_path || wl_fail "the window named by a path did not come up"
sway '[app_id="example"] focus'
j=$(as_user env -u SWAYSOCK "$wl/foreground_probe")
wl_check "app id as a name" "$j" "j['exe'] == 'org.example.App' and j['pid'] == 0"
sway '[app_id="usr/bin/orvane-app"] focus'
j=$(as_user env -u SWAYSOCK "$wl/foreground_probe")
wl_check "app id naming a path" "$j" "j['exe'] is None"
j=$(as_user "$wl/foreground_probe")
wl_check "app id naming a path, with the IPC" "$j" "j['exe'] == '/usr/bin/foot' and j['pid'] > 0"

sway '[app_id="^foot$"] focus'
# An IPC that drips its answer, one that announces more than any tree, and one nested deeper
# than any: the reader gives up within its tick and reads the app id. The probe reads three times.
cat >"$wl/ipc.py" <<'PY'
import os, socket, struct, sys, time
kind, path = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(8)
while True:
    c, _ = s.accept()
    c.recv(14)
    try:
        if kind == "slow":
            c.sendall(b"i3-ipc" + struct.pack("=II", 1000, 4))
            for _ in range(1000):
                c.send(b" ")
                time.sleep(0.3)
        elif kind == "huge":
            c.sendall(b"i3-ipc" + struct.pack("=II", 16 << 20, 4) + b"[" * 65536)
        else:
            body = b"[" * (1 << 20) + b"]" * (1 << 20)
            c.sendall(b"i3-ipc" + struct.pack("=II", len(body), 4) + body)
    except OSError:
        pass
    c.close()
PY
for kind in slow huge deep; do
  start_user "$wl/ipc.$kind.log" python3 "$wl/ipc.py" "$kind" "$run/ipc.$kind"
  until_true 10 test -S "$run/ipc.$kind" || wl_fail "no $kind IPC"
  start=$SECONDS
  j=$(as_user env SWAYSOCK="$run/ipc.$kind" /usr/bin/time -f '%M' -o "$run/rss.$kind" "$wl/foreground_probe")
  took=$((SECONDS - start))
  wl_check "IPC $kind" "$j" "j['exe'] == '/usr/bin/foot' and j['pid'] == 0 and $took <= 5 and $(cat "$run/rss.$kind") < 200000"
done
# Started before sway made its socket: the start line says so, and the app id is read meanwhile.
j=$(as_user env SWAYSOCK="$run/not-yet.sock" "$wl/foreground_probe")
wl_check "IPC not there yet" "$j" "j['exe'] == '/usr/bin/foot' and any('ещё нет' in l for l in j['limits'])"

j=$(as_user "$wl/foreground_probe" --idle-after 3)
wl_check "idle" "$j" "j['idle'] >= 2 and any('idle' in l for l in j['limits'])"

# The program in a focus taken over at start, and the native `game` brought in front; a window
# the program maps (the mini window at the warning) takes the focus under sway, as any new
# window does, and the user goes back to `game`.
wl_program_data
wl_game_front() { sway '[app_id="game"] focus'; }
wl_start_program dbus-run-session -- && wl_wait_blocked || true
wl_check_violation
wl_finish
