#!/usr/bin/env bash
# The overlay under sway (wlroots), headless, on two monitors:
#   overlay_sway.sh <orvane-app>
# A native window (a copy of foot as `game`, reading what is typed into a file) blocked on the
# second monitor during a focus: the overlay covers that monitor, above it, and has the keyboard
# (a thought typed lands in the program, nothing in `game`); "Вернуться к работе" gives the
# focus back to `game` (where the overlay comes back after its grace period, as it should while
# `game` stays in front). Screenshots through the compositor stay in
# the output folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
program=$1
out=${ORVANE_TEST_OUT:-$(mktemp -d)}
mkdir -p "$out"
command -v sway >/dev/null || { echo "sway overlay: skipped (not installed)"; exit 0; }
wl_setup "sway overlay"
copy_in "$program" /usr/bin/foot
mv "$wl/foot" "$wl/game"
cat >"$wl/conf" <<CONF
xwayland enable
output HEADLESS-1 resolution 1600x1000 position 0 0
output HEADLESS-2 resolution 1280x800 position 1600 0
workspace 1 output HEADLESS-1
workspace 2 output HEADLESS-2
CONF
wl_env=(WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=2 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
start_user "$wl/sway.log" sway -c "$wl/conf"
sock_ready() { compgen -G "$run/sway-ipc.*.sock" >/dev/null && [ -S "$run/wayland-1" ]; }
until_true 20 sock_ready || { cat "$wl/sway.log"; wl_fail "sway did not start"; wl_finish; }
sock=$(compgen -G "$run/sway-ipc.*.sock" | head -n 1)
wl_env=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway)
sway() { as_user swaymsg "$@" >/dev/null; }
sway "exec echo \$DISPLAY > $run/display"
until_true 10 test -s "$run/display" || wl_fail "no XWayland display"
data=$wl/data
mkdir -p "$data"
chown "$wl_user:$wl_user" "$data"
wl_env+=(DISPLAY="$(cat "$run/display")" XDG_DATA_HOME="$data/share" XDG_CONFIG_HOME="$data/config"
  XDG_CACHE_HOME="$data/cache" WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 ORVANE_TRACE=1)
headless() { printf '%s\n' "$@" | as_user "$wl/orvane-app" --headless 2>/dev/null || true; }
# wtype's keyboard is new to the clients each time: its keys go out once they have taken it.
keys() { as_user wtype -s 1200 "$@"; }
# focused: the focused window's app id or class, output and frame, from sway's tree.
focused() { windows focused; }
# windows [focused]: each window (or the focused one) as its app id or class, output and frame.
windows() {
  as_user swaymsg -t get_tree | python3 -c 'import json,sys
only = len(sys.argv) > 1
def walk(n, output):
  if n.get("type") == "output": output = n.get("name")
  if n.get("pid") and (n.get("focused") or not only):
    r = n["rect"]; print(n.get("app_id") or n.get("window_properties", {}).get("class"), output, r["x"], r["y"], r["width"], r["height"])
  for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c, output)
walk(json.load(sys.stdin), None)' "$@"
}
# bright <png>: the share of light pixels in the middle of a screenshot (the card's text).
bright() { convert "$1" -gravity center -crop 50%x50%+0+0 -colorspace gray -threshold 70% -format '%[fx:mean]' info:; }

start=$(headless '{"id":1,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}')
grep -q '"id":1,"ok"' <<<"$start" || wl_fail "the focus did not start: $start"
sway "workspace 1"
start_user "$wl/program.log" dbus-run-session -- "$wl/orvane-app"
program_group=$last_pid
up() { grep -q 'окно=orvane-app' "$wl/program.log"; }
until_true 40 up || { tail -n 20 "$wl/program.log"; wl_fail "the program's window never came up"; wl_finish; }
: >"$data/typed"
chown "$wl_user" "$data/typed"
sway "workspace 2; exec $wl/game --app-id game sh -c 'cat > $data/typed'"
game_up() { windows | grep -q '^game HEADLESS-2'; }
until_true 20 game_up || wl_fail "game did not come up on the second monitor"
# The mini window the warning maps takes the focus, as new windows do under sway: the user goes
# back to `game`.
shown() {
  grep 'окно=game' "$wl/program.log" | grep -q '→ \[show' && return 0
  focused | grep -q '^game' || sway '[app_id="game"] focus'
  return 1
}
until_true 30 shown || { grep 'окно=' "$wl/program.log" | tail -n 5; wl_fail "game in front was not blocked"; wl_finish; }
cover() { focused | grep -q '^Orvane-app HEADLESS-2 1600 0 1280 800$'; }
until_true 2 cover || wl_fail "the overlay does not cover the second monitor with the focus: $(focused)"
sleep 1
as_user grim -o HEADLESS-2 "$run/overlay.png" && cp "$run/overlay.png" "$out/sway_overlay.png"
light=$(bright "$out/sway_overlay.png")
python3 -c "import sys; sys.exit(0 if float('$light') > 0.004 else 1)" && wl_passes=$((wl_passes + 1)) ||
  wl_fail "the second monitor's screenshot shows no card (light share $light)"

# Keys go to the overlay: a thought typed into its field is parked; `game` reads nothing.
keys -k Tab thought-from-keys -k Return
sleep 1
[ -s "$data/typed" ] && wl_fail "game read keys meant for the overlay: $(cat "$data/typed")" || wl_passes=$((wl_passes + 1))
# The return button wakes after ten seconds; Tab goes from the field past "Записать" to it.
sleep 9
keys -k Tab -k Tab -k Return
back() { focused | grep -q '^game HEADLESS-2'; }
until_true 5 back && wl_passes=$((wl_passes + 1)) || wl_fail "the focus did not go back to game: $(focused)"
end_group "$program_group"
notes=$(headless '{"id":1,"cmd":"notes_inbox","args":{}}')
grep -q thought-from-keys <<<"$notes" && wl_passes=$((wl_passes + 1)) || wl_fail "the thought typed on the overlay was not parked: $notes"
wl_finish
