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
data=$wl/data
mkdir -p "$data"
chown "$wl_user:$wl_user" "$data"
wl_env+=(XDG_DATA_HOME="$data/share" XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache"
  WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 ORVANE_TRACE=1)
headless() { printf '%s\n' "$@" | as_user "$wl/orvane-app" --headless 2>/dev/null || true; }
keys() { as_user "$wl/kwin_input" -s 300 "$@"; }
# focused: the active window as "class x y width height active|- stacking above|- caption";
# windows: each window so. Each sets `said`.
window_js='const f = c.frameGeometry;
say([c.resourceClass, Math.round(f.x), Math.round(f.y), Math.round(f.width), Math.round(f.height),
     c === active ? "active" : "-", c.stackingOrder, c.keepAbove ? "above" : "-", c.caption].join(" "));'
focused() { kwin_ask focused "const c = active; if (c) { $window_js }"; }
windows() { kwin_ask windows "for (const c of windows) { $window_js }"; }
# shot <x> <y> <width> <height> <png>
shot() { as_user "$wl/shot" "$wl/kwin_shot.py" "$@"; }
# bright <png>: the share of light pixels in the middle of a screenshot (the card's text).
bright() { convert "$1" -gravity center -crop 50%x50%+0+0 -colorspace gray -threshold 70% -format '%[fx:mean]' info:; }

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
keys abc || wl_fail "no keys typed through KWin's fake input"
got_keys() { grep -q '^c$' "$data/typed"; }
until_true 3 got_keys && wl_passes=$((wl_passes + 1)) || wl_fail "game in front read no keys: $(tr '\n' ' ' <"$data/typed")"
: >"$data/typed"

# The program in a focus taken over at start.
start=$(headless '{"id":1,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}')
grep -q '"id":1,"ok"' <<<"$start" || wl_fail "the focus did not start: $start"
start_user "$wl/program.log" "$wl/orvane-app"
program_group=$last_pid
up() { grep -q 'окно=orvane-app' "$wl/program.log"; }
until_true 40 up || { tail -n 20 "$wl/program.log"; wl_fail "the program's window never came up"; wl_finish; exit 1; }
# The pointer rests on the first monitor, over the main window (XWayland knows where it is only
# over one of its own windows): the overlay goes by the blocked window's frame, not by the pointer.
pointer_on_first() { as_user "$wl/kwin_input" -p 639 399 -p 640 400 && as_user xdotool getmouselocation | grep -q '^x:640 y:400 '; }
until_true 10 pointer_on_first || wl_fail "the pointer did not come to the first monitor: $(as_user xdotool getmouselocation)"
# The windows the program maps (the main one at start, the mini one at the warning) may take
# the focus: the user goes back to `game`.
shown() {
  grep 'окно=game' "$wl/program.log" | grep -q '→ \[show' && return 0
  focused
  grep -q '^game ' <<<"$said" || activate game
  return 1
}
until_true 30 shown || { grep 'окно=' "$wl/program.log" | tail -n 5; wl_fail "game in front was not blocked"; wl_finish; exit 1; }
cover() { focused && grep -q '^orvane-app 1280 0 1280 800 active ' <<<"$said"; }
until_true 2 cover || wl_fail "the overlay does not cover the second monitor as the active window: $said"
# KWin's second virtual monitor keeps the picture of what moved or closed until drawn over, so
# screenshots are taken only while the overlay is up, and what went away is read from KWin.
sleep 1
if shot 1280 0 1280 800 "$run/overlay.png"; then
  cp "$run/overlay.png" "$out/kwin_overlay.png"
  light=$(bright "$out/kwin_overlay.png")
  python3 -c "import sys; sys.exit(0 if float('$light') > 0.004 else 1)" && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the second monitor's screenshot shows no card (light share $light)"
else
  wl_fail "no screenshot of the second monitor through KWin"
fi

# The mini window, kept above as well, stays under the overlay on the overlay's monitor: KWin
# stacks it lower, and put there it shows through the overlay's veil, dimmed, not as bright as
# on the first monitor, where nothing covers it.
windows
printf '%s\n' "$said" >"$out/kwin_windows.txt"
mini=$(grep -E '^orvane-app -?[0-9]+ -?[0-9]+ 266 48 ' <<<"$said" | head -n 1) || true
overlay=$(grep -E '^orvane-app -?[0-9]+ -?[0-9]+ 1280 800 ' <<<"$said" | head -n 1) || true
if [ -z "$mini" ] || [ -z "$overlay" ]; then
  wl_fail "no mini window or overlay in KWin's list: $said"
else
  read -r _ _ _ _ _ _ mini_stack _ <<<"$mini"
  read -r _ _ _ _ _ _ overlay_stack _ <<<"$overlay"
  [ "$overlay_stack" -gt "$mini_stack" ] && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the mini window is stacked over the overlay: $said"
  # put_mini <x> <y>: moves the mini window there, as the user may drag it.
  put_mini() {
    kwin_run mini-to "for (const c of windows)
      if (c.keepAbove && Math.round(c.frameGeometry.width) == 266) c.frameGeometry = { x: $1, y: $2, width: 266, height: 48 };"
    sleep 1
  }
  middle() { convert "$1" -gravity center -crop 160x24+0+0 -colorspace gray -format '%[fx:mean]' info:; }
  put_mini 500 100
  shot 500 100 266 48 "$run/mini_alone.png" || wl_fail "no screenshot of the mini window alone"
  put_mini 2254 40
  shot 2254 40 266 48 "$run/mini_over.png" || wl_fail "no screenshot of the mini window on the overlay's monitor"
  if [ -s "$run/mini_alone.png" ] && [ -s "$run/mini_over.png" ]; then
    cp "$run/mini_alone.png" "$run/mini_over.png" "$out/"
    alone=$(middle "$run/mini_alone.png")
    over=$(middle "$run/mini_over.png")
    python3 -c "import sys; sys.exit(0 if float('$over') < 0.7 * float('$alone') else 1)" && wl_passes=$((wl_passes + 1)) ||
      wl_fail "the mini window is drawn over the overlay (brightness $over there, $alone alone)"
  fi
fi
until_true 2 cover || wl_fail "the overlay lost the focus: $said"

# Keys go to the overlay: a thought typed into its field is parked; `game` reads nothing.
keys -k Tab thought-from-keys -k Return || wl_fail "no keys typed through KWin's fake input"
sleep 1
[ -s "$data/typed" ] && wl_fail "game read keys meant for the overlay: $(tr '\n' ' ' <"$data/typed")" || wl_passes=$((wl_passes + 1))
# The return button wakes after ten seconds; Tab goes from the field past "Записать" to it.
sleep 9
keys -k Tab -k Tab -k Return || wl_fail "no keys typed through KWin's fake input"
back() { focused && grep -q '^game 1480 150 .* active ' <<<"$said"; }
until_true 5 back && wl_passes=$((wl_passes + 1)) || wl_fail "the focus did not go back to game: $said"
end_group "$program_group"
notes=$(headless '{"id":1,"cmd":"notes_inbox","args":{}}')
grep -q thought-from-keys <<<"$notes" && wl_passes=$((wl_passes + 1)) || wl_fail "the thought typed on the overlay was not parked: $notes"
wl_finish
