# What the desktop tests share (sourced after `set -euo pipefail`): the system's Python with its
# gi and dbus modules, the page driver, a work folder and the started helpers, ended on exit,
# the stand-ins of fake_desktop_bus.py, and the accessibility bus.
kit_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
py=/usr/bin/python3
drive() { "$py" -W ignore "$kit_dir/page_driver.py" "$@"; }
work=$(mktemp -d)
pids=()
kit_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap kit_cleanup EXIT

# Starts a stand-in of fake_desktop_bus.py logging to <log>; its pid in `bus_fake`, once it owns
# its name. Errors go to <err>.
bus_fake=
start_bus_fake() {
  local log=$1 err=$2
  shift 2
  rm -f "$log"
  "$py" "$kit_dir/fake_desktop_bus.py" "$log" "$@" 2>>"$err" &
  bus_fake=$!
  pids+=("$bus_fake")
  for _ in $(seq 100); do grep -qx ready "$log" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# The page's tree reaches the accessibility bus only with the bridge on.
start_accessibility() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  unset NO_AT_BRIDGE
}
