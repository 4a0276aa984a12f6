#!/usr/bin/env bash
# Runs a desktop test program under its own X server (Xvfb), window manager (openbox) and
# session bus, bounded in time; works as root without XDG_RUNTIME_DIR and without a display.
#   under_display.sh <program> <output folder> [program arguments...]
# ORVANE_DISPLAY_TIMEOUT (seconds, 200 unless set) bounds the whole run.
set -euo pipefail
program=$1
out=$2
shift 2
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
# What the pages write to their consoles joins the program's standard error, which the tests keep.
export ORVANE_PAGE_CONSOLE=1
export ORVANE_TEST_OUT="$out"
# Addresses handed to the browser are written down instead of opening one.
mkdir -p "$home/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/opened.txt"\n' "$out" > "$home/bin/xdg-open"
chmod +x "$home/bin/xdg-open"
rm -f "$out/opened.txt"
export PATH="$home/bin:$PATH"
unset WAYLAND_DISPLAY
# Xvfb picks a free display itself (-displayfd): xvfb-run -a chose one by looking for lock files, so
# two tests starting together could take the same number and one failed at once. No key repeats
# on its own: on a loaded machine a typed key's release can come late, and the server would
# repeat the key in the meantime.
exec timeout --kill-after=10 "${ORVANE_DISPLAY_TIMEOUT:-200}" dbus-run-session -- bash -c '
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -ardelay 60000 3>"$number" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 200); do grep -q "^[0-9]" "$number" 2>/dev/null && break; sleep 0.05; done
  if ! grep -q "^[0-9]" "$number"; then echo "under_display: Xvfb did not start" >&2; kill $server 2>/dev/null; exit 1; fi
  export DISPLAY=:$(head -n 1 "$number")
  rm -f "$number"
  # Once on a busy 2-CPU run the window manager never came up: it is started again if it has
  # ended or is still not there, and what it said is kept beside the test output.
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  wm=
  : >"$ORVANE_TEST_OUT/openbox.log"
  for _ in 1 2; do
    [ -n "$wm" ] && kill $wm 2>/dev/null
    openbox >>"$ORVANE_TEST_OUT/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 150); do wm_up && break; kill -0 $wm 2>/dev/null || break; sleep 0.1; done
    wm_up && break
  done
  wm_up || { echo "under_display: the window manager did not come up:" >&2; cat "$ORVANE_TEST_OUT/openbox.log" >&2; }
  "$@"
  code=$?
  kill $wm $server 2>/dev/null || true
  wait $server 2>/dev/null || true
  exit $code
' under_display "$program" "$@"
