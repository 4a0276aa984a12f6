#!/usr/bin/env bash
# Runs a test program twice in a temporary home: under its own session bus with an unlocked
# login keyring (made with a test password), then with no session bus at all for the "no Secret Service" cases.
#   under_keyring.sh <program> [program arguments...]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
mkdir -p "$home/run" && chmod 700 "$home/run"
export XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY
ORVANE_KEYRING_TEST=keyring timeout --kill-after=10 100 dbus-run-session -- bash -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' under_keyring "$@"
ORVANE_KEYRING_TEST=none DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" timeout --kill-after=10 100 "$@"
