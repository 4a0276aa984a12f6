#!/usr/bin/env bash
# The watcher's tick under each real foreground reader this machine can start, with 3 and with 12
# windows open: the X11 reader under Xvfb and openbox, and sway's (the toplevel list with sway's
# IPC) headless. Each row is the mean CPU time of the probe's process (every thread) and its wall
# time over a run of readings taken back to back, as the watcher's tick takes them.
#   bench/foreground_readers.sh [build folder]     (as root, for sway's unprivileged user)
# Prints a Markdown table. Pin it with taskset on a busy machine; the figures are noisy below
# 10 µs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
probe=$build/app/foreground_probe
window=$build/app/foreground_test_window
ticks=${ORVANE_BENCH_TICKS:-2000}
[ -x "$probe" ] && [ -x "$window" ] || { echo "build foreground_probe and foreground_test_window first" >&2; exit 1; }

row() { python3 -c 'import json,sys; j=json.loads(sys.argv[3]); print("| %s | %s | %.1f | %.1f |" % (sys.argv[1], sys.argv[2], j["cpu_us"], j["wall_us"]))' "$@"; }

echo "| reader | windows | CPU µs a tick | wall µs a tick |"
echo "|---|---|---|---|"

# X11: that many bare windows, the last one active.
for n in 3 12; do
  j=$(ORVANE_DISPLAY_TIMEOUT=120 bash "$here/platform/linux/tests/under_display.sh" bash "$(mktemp -d)" -c '
    probe=$1 window=$2 n=$3 ticks=$4
    for i in $(seq "$n"); do "$window" --class "w$i" --set-active >/dev/null & done
    sleep 1
    "$probe" --time "$ticks"
    kill $(jobs -p) 2>/dev/null || true' _ "$probe" "$window" "$n" "$ticks" 2>/dev/null | tail -n 1)
  row "X11 (Xvfb, openbox)" "$n" "$j"
done

# sway: that many foot windows, the last one focused.
if command -v sway >/dev/null && command -v foot >/dev/null; then
  for n in 3 12; do
    j=$(
      # shellcheck source=../platform/linux/foreground_tests/wayland_lib.sh
      source "$here/platform/linux/foreground_tests/wayland_lib.sh"
      wl_setup "bench sway"
      copy_in "$probe"
      printf 'xwayland disable\noutput HEADLESS-1 resolution 1600x1000\n' >"$wl/conf"
      wl_env=(WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
      start_user "$wl/sway.log" sway -c "$wl/conf"
      sock_ready() { compgen -G "$run/sway-ipc.*.sock" >/dev/null && [ -S "$run/wayland-1" ]; }
      until_true 20 sock_ready || { cat "$wl/sway.log" >&2; exit 1; }
      sock=$(compgen -G "$run/sway-ipc.*.sock" | head -n 1)
      wl_env=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway)
      for i in $(seq "$n"); do as_user swaymsg "exec foot --app-id w$i sleep 600" >/dev/null; done
      count() { [ "$(as_user swaymsg -t get_tree | grep -c '"app_id": "w[0-9]*"')" -ge "$n" ]; }
      until_true 30 count || echo "not all windows came up" >&2
      as_user swaymsg "[app_id=\"^w$n\$\"] focus" >/dev/null
      as_user "$wl/foreground_probe" | grep -q "\"class\":\"w$n\"" || echo "the probe does not read w$n in front" >&2
      as_user "$wl/foreground_probe" --time "$ticks" 2>/dev/null | tail -n 1
    )
    row "sway 1.7 (toplevel list, IPC)" "$n" "$j"
  done
fi
