#!/usr/bin/env bash
# The overlay under KWin (KDE Plasma), headless, on two monitors:
#   overlay_kwin.sh <orvane-app> <kwin_input>
# A native window (a GTK 3 window run by a copy of python as `game`, writing down every key it
# receives) blocked on the second monitor during a focus: the overlay covers that monitor, above
# it, as the active window, and has the keyboard (a thought typed lands in the program, nothing
# in `game`); the mini window is not drawn over it; "Вернуться к работе" gives the focus back to
# `game`. Keys go through KWin's fake input, screenshots through its screenshot interface: KWin
# hands each only to a program a desktop entry names, so the test writes two. Screenshots stay
# in the output folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wayland_lib.sh
source "$here/wayland_lib.sh"
program=$1
input_tool=$2
out=${ORVANE_TEST_OUT:-$(mktemp -d)}
mkdir -p "$out"
command -v kwin_wayland >/dev/null || { echo "kwin overlay: skipped (not installed)"; exit 0; }
wl_setup "kwin overlay"
# shellcheck source=kwin_lib.sh
source "$here/kwin_lib.sh"
copy_in "$program" "$input_tool" /usr/bin/python3 "$here/gtk_window.py" "$here/kwin_shot.py"
mv "$wl/python3" "$wl/game"
cp "$wl/game" "$wl/shot"
entry() {
  mkdir -p "$home/.local/share/applications"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nNoDisplay=true\n%s\n' "$1" "$2" "$3" \
    >"$home/.local/share/applications/$1.desktop"
  chown -R "$wl_user:$wl_user" "$home/.local"
}
entry orvane-test-input "$wl/kwin_input" X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
entry orvane-test-shot "$wl/shot" X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
# Two monitors of 1280x800 side by side: the second's left edge at 1280.
kwin_start --output-count 2 --width 1280 --height 800
# WebKit composes the pages itself here, as on most desktops, so the overlay is see-through
# (the other compositors' tests draw in software, where it is drawn on black).
wl_program_data composed
wl_keys() {
  local args=() w
  for w in "$@"; do
    case $w in Tab | Return) args+=(-k "$w") ;; *) args+=("$w") ;; esac
  done
  as_user "$wl/kwin_input" -s 300 "${args[@]}"
}
# focused: the active window as "class x y width height active|- stacking above|- role caption";
# windows: each window so. Each sets `said`.
window_js='const f = c.frameGeometry;
say([c.resourceClass, Math.round(f.x), Math.round(f.y), Math.round(f.width), Math.round(f.height),
     c === active ? "active" : "-", c.stackingOrder, c.keepAbove ? "above" : "-", c.windowRole || "-", c.caption].join(" "));'
focused() { kwin_ask focused "const c = active; if (c) { $window_js }"; }
windows() { kwin_ask windows "for (const c of windows) { $window_js }"; }
# wl_shot <x> <y> <width> <height> <png>
wl_shot() { as_user "$wl/shot" "$wl/kwin_shot.py" "$@"; }

# `game` on the second monitor, in front, first alone: the keys typed reach it, so the fake input
# types and a quiet `game` later means the keys went elsewhere.
: >"$data/typed"
chown "$wl_user" "$data/typed"
start_user "$wl/game.log" env GDK_BACKEND=wayland "$wl/game" "$wl/gtk_window.py" game "$data/typed"
game_up() { windows && grep -q '^game ' <<<"$said"; }
until_true 20 game_up || { cat "$wl/game.log"; wl_fail "game did not come up"; }
activate game 'c.frameGeometry = { x: 1280 + 200, y: 150, width: c.frameGeometry.width, height: c.frameGeometry.height };'
on_second() { windows && grep -q '^game 1480 150 .* active ' <<<"$said"; }
until_true 10 on_second || wl_fail "game did not go to the second monitor in front: $said"
wl_keys abc || wl_fail "no keys typed through KWin's fake input"
got_keys() { grep -q '^c$' "$data/typed"; }
until_true 3 got_keys && wl_passes=$((wl_passes + 1)) || wl_fail "game in front read no keys: $(tr '\n' ' ' <"$data/typed")"
: >"$data/typed"

# The program in a focus taken over at start.
wl_start_program || { wl_finish; exit 1; }
up() { grep -q 'окно=orvane-app' "$wl/program.log"; }
until_true 40 up || { tail -n 20 "$wl/program.log"; wl_fail "the program's window never came up"; wl_finish; exit 1; }
# The pointer rests on the first monitor, over the main window (XWayland knows where it is only
# over one of its own windows): the overlay goes by the blocked window's frame, not by the pointer.
pointer_on_first() { as_user "$wl/kwin_input" -p 639 399 -p 640 400 && as_user xdotool getmouselocation | grep -q '^x:640 y:400 '; }
until_true 10 pointer_on_first || wl_fail "the pointer did not come to the first monitor: $(as_user xdotool getmouselocation)"
wl_game_in_front() {
  focused
  wl_seen=$said
  grep -q '^game 1480 150 .* active ' <<<"$said"
}
# The windows the program maps (the main one at start, the mini one at the warning) may take
# the focus: the user goes back to `game`.
wl_game_front() { wl_game_in_front || activate game; }
wl_check_warned_in_place
wl_wait_blocked || { wl_finish; exit 1; }
cover() { focused && grep -q '^orvane-app 1280 0 1280 800 active ' <<<"$said"; }
until_true 2 cover || wl_fail "the overlay does not cover the second monitor as the active window: $said"
card_at=$SECONDS
# KWin's second virtual monitor keeps the picture of what moved or closed until drawn over, so
# screenshots are taken only while the overlay is up, and what went away is read from KWin.
sleep 1
wl_check_card 1280 0 1280 800 kwin_overlay.png
# Composed, the dimming is see-through: game, light, shows through it, brighter than the black
# desktop beside it (game's left part, left of the card).
see_through() {
  local left right
  left=$(convert "$out/kwin_overlay.png" -crop 1x1+100+300 -colorspace gray -format '%[fx:int(255*p)]' info:)
  right=$(convert "$out/kwin_overlay.png" -crop 1x1+260+300 -colorspace gray -format '%[fx:int(255*p)]' info:)
  [ "$((right - left))" -ge 20 ] || { echo "grey $left beside game, $right over it"; return 1; }
}
why=$(see_through) && wl_passes=$((wl_passes + 1)) || wl_fail "game does not show through the overlay's dimming: $why"

# The program's windows by role, bottom to top in KWin's stacking order.
wl_stack() {
  windows
  printf '%s\n' "$said" >"$out/kwin_windows.txt"
  grep '^orvane-app ' <<<"$said" | sort -n -k7 | cut -d' ' -f9
}
# wl_put_mini <x> <y>: moved, as the user may drag it.
wl_put_mini() {
  kwin_run mini-to "for (const c of windows)
    if (c.windowRole == 'mini') c.frameGeometry = { x: $1, y: $2, width: 266, height: 48 };"
  mini_at() { windows && grep -q "^orvane-app $1 $2 266 48 .* mini " <<<"$said"; }
  until_true 3 mini_at "$1" "$2" && sleep 1
}
wl_check_mini_under 500 100 2254 40
until_true 2 cover || wl_fail "the overlay lost the focus: $said"
wl_check_overlay_keys "$card_at"
wl_finish
