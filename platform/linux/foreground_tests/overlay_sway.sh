#!/usr/bin/env bash
# The overlay under sway (wlroots), headless, on two monitors:
#   overlay_sway.sh <orvane-app>
# A native window (a copy of foot as `game`, reading what is typed into a file) blocked on the
# second monitor during a focus: the overlay covers that monitor, above it, shows its card
# there, hides the mini window put on it, and has the keyboard (a thought typed lands in the
# program, nothing in `game`); "Вернуться к работе" gives the focus back to `game` (where the
# overlay comes back after its grace period, as it should while `game` stays in front).
# Screenshots through the compositor stay in the output folder.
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
wl_env+=(DISPLAY="$(cat "$run/display")")
wl_program_data
# wtype's keyboard is new to the clients each time: its keys go out once they have taken it.
wl_keys() {
  local args=(-s 1200) w
  for w in "$@"; do
    case $w in Tab | Return) args+=(-k "$w") ;; *) args+=("$w") ;; esac
  done
  as_user wtype "${args[@]}"
}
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

sway "workspace 1"
wl_start_program dbus-run-session -- || wl_finish
up() { grep -q 'окно=orvane-app' "$wl/program.log"; }
until_true 40 up || { tail -n 20 "$wl/program.log"; wl_fail "the program's window never came up"; wl_finish; }
: >"$data/typed"
chown "$wl_user" "$data/typed"
sway "workspace 2; exec $wl/game --app-id game sh -c 'cat > $data/typed'"
game_up() { windows | grep -q '^game HEADLESS-2'; }
until_true 20 game_up || wl_fail "game did not come up on the second monitor"
wl_game_in_front() {
  wl_seen=$(focused)
  grep -q '^game HEADLESS-2' <<<"$wl_seen"
}
wl_check_warned_in_place
wl_game_front() { wl_game_in_front || sway '[app_id="game"] focus'; }
wl_wait_blocked || wl_finish
cover() { focused | grep -q '^Orvane-app HEADLESS-2 1600 0 1280 800$'; }
until_true 2 cover || wl_fail "the overlay does not cover the second monitor with the focus: $(focused)"
card_at=$SECONDS

wl_shot() { as_user grim -g "$1,$2 $3x$4" "$5"; }
# wl_put_mini <x> <y>: the mini window floats; moved as the user may drag it, it goes to the
# workspace of the output it lands on.
wl_put_mini() {
  sway "[window_role=\"mini\"] move absolute position $1 px $2 px" || return 1
  mini_at() {
    as_user swaymsg -t get_tree | python3 -c 'import json,sys
def walk(n):
  if (n.get("window_properties") or {}).get("window_role") == "mini":
    yield [n["rect"]["x"], n["rect"]["y"]]
  for c in n.get("nodes", []) + n.get("floating_nodes", []): yield from walk(c)
sys.exit(0 if [int(v) for v in sys.argv[1:]] in walk(json.load(sys.stdin)) else 1)' "$1" "$2"
  }
  until_true 3 mini_at "$1" "$2" && sleep 0.2
}
sleep 1
wl_check_card 1600 0 1280 800 sway_overlay.png
wl_check_mini_under 500 100 2574 40
until_true 2 cover || wl_fail "the overlay lost the focus: $(focused)"
wl_check_overlay_keys "$card_at"
wl_finish
