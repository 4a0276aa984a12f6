# shellcheck shell=bash
# KWin (KDE Plasma) headless for the compositor tests, sourced after wayland_lib.sh:
#   kwin_start [option...]   starts KWin's virtual backend with XWayland, the options added, on
#                            a session bus of its own, which the clients then share; sets wl_env.
#                            With $kwin_bus set (kwin_own_bus), on that bus, which outlives it
#   kwin_own_bus             starts a session bus apart from KWin, for KWin to stop and start on
#   kwin_stop                ends KWin, as a crash or a restart of the desktop would
#   kwin_run <name> <js>     runs a script of the test's own in KWin and unloads it; in the script
#                            `windows`, `active` and `activate(w)` stand for KWin 5's names or 6's,
#                            and `say(text)` prints a line for kwin_ask
#   kwin_ask <name> <js>     the same, and sets `said` to the lines it said (not in a subshell,
#                            where the count of runs and of failures would be lost)
#   activate <resource class> [js run on it as c]   brings that window in front
# The installed binary carries file capabilities, which an unprivileged start is refused in a
# container; the copy has none.
kwin_runs=0
kwin_prelude='const kwin6 = workspace.windowList !== undefined;
const windows = kwin6 ? workspace.windowList() : workspace.clientList();
const active = kwin6 ? workspace.activeWindow : workspace.activeClient;
function activate(w) { if (kwin6) workspace.activeWindow = w; else workspace.activeClient = w; }'

kwin_start() {
  [ -x "$wl/kwin_wayland" ] || copy_in "$(command -v kwin_wayland)"
  if [ -n "${kwin_bus:-}" ]; then
    start_user "$wl/kwin.log" env DBUS_SESSION_BUS_ADDRESS="$kwin_bus" "$wl/kwin_wayland" --virtual "$@" --xwayland --socket wayland-k
  else
    start_user "$wl/kwin.log" dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/bus"; shift; exec "$@"' _ \
      "$run" "$wl/kwin_wayland" --virtual "$@" --xwayland --socket wayland-k
  fi
  kwin_group=$last_pid
  kwin_up() { [ -S "$run/wayland-k" ] && [ -s "$run/bus" ] && [ -n "$(kwin_xdisplay)" ]; }
  until_true 30 kwin_up || { cat "$wl/kwin.log"; wl_fail "kwin did not start"; wl_finish; exit 1; }
  wl_env=(DBUS_SESSION_BUS_ADDRESS="$(cat "$run/bus")" WAYLAND_DISPLAY=wayland-k DISPLAY="$(kwin_xdisplay)"
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE QT_QPA_PLATFORM=offscreen)
  until_true 20 scripting isScriptLoaded probe >/dev/null 2>&1 || wl_fail "KWin's scripting never answered"
}

kwin_own_bus() {
  start_user "$wl/bus.log" dbus-daemon --session --nofork --address="unix:path=$run/session_bus"
  until_true 10 test -S "$run/session_bus" || wl_fail "no session bus"
  kwin_bus=unix:path=$run/session_bus
  echo "$kwin_bus" >"$run/bus"
}

kwin_stop() {
  end_group "$kwin_group"
  until_true 10 eval '[ -z "$(kwin_pid)" ]' || wl_fail "KWin did not end"
}

kwin_pid() { pgrep -f -- "^$wl/kwin_wayland" | head -n 1; }
# Its XWayland display: the X server it started (another test's X server may come and go meanwhile).
kwin_xdisplay() { ps -o args= --ppid "$(kwin_pid)" 2>/dev/null | awk '$1 ~ /Xwayland$/ && $2 ~ /^:[0-9]+$/ {print $2; exit}'; }

scripting() { as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting --method "org.kde.kwin.Scripting.$1" "${@:2}"; }

# A script runs after `start` has answered, and prints into KWin's log.
kwin_run() {
  kwin_runs=$((kwin_runs + 1))
  kwin_last="test$kwin_runs-$1"
  local file="$wl/$kwin_last.js"
  printf '(function () {\n%s\nfunction say(text) { print("orvane-test %s " + text); }\n%s\n})();\nprint("orvane-test done %s");\n' \
    "$kwin_prelude" "$kwin_last" "$2" "$kwin_last" >"$file"
  chmod 644 "$file"
  scripting loadScript "$file" "$kwin_last" >/dev/null
  scripting start >/dev/null
  until_true 10 grep -q "orvane-test done $kwin_last\$" "$wl/kwin.log" || wl_fail "KWin did not run $kwin_last"
  scripting unloadScript "$kwin_last" >/dev/null
}

kwin_ask() {
  kwin_run "$@"
  said=$(sed -n "s/^js: orvane-test $kwin_last //p" "$wl/kwin.log")
}

activate() {
  kwin_run "activate-$1" "for (const c of windows)
    if (c.resourceClass == \"$1\") { activate(c); ${2:-} }"
}
