#!/usr/bin/env bash
# Runs a test program three times in a temporary home: under its own session bus with an unlocked
# login keyring (made with a test password), with no session bus at all for the "no Secret
# Service" cases, and under a session bus of its own where the test itself stands in for a keyring
# that never answers.
#   under_keyring.sh <program> [program arguments...]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
mkdir -p "$home/run" && chmod 700 "$home/run"
export XDG_RUNTIME_DIR="$home/run"
unset DISPLAY WAYLAND_DISPLAY
# Stand-ins for the keyring's prompters, found before the system's: nothing may ever ask the user
# (under a display a real prompt would wait for someone), so a prompt only leaves a mark.
mkdir -p "$home/data/dbus-1/services"
printf '#!/bin/sh\ntouch "%s/prompted"\nexit 1\n' "$home" >"$home/prompter" && chmod +x "$home/prompter"
for name in org.gnome.keyring.SystemPrompter org.gnome.keyring.PrivatePrompter; do
  printf '[D-BUS Service]\nName=%s\nExec=%s\n' "$name" "$home/prompter" >"$home/data/dbus-1/services/$name.service"
done
# The notifier tests bring their own notification server; a desktop's own, started by the bus
# when the name is asked for, would answer in their place or keep a "no server" case waiting
# for it to come up. The stand-in found first ends at once.
printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n' \
  >"$home/data/dbus-1/services/org.freedesktop.Notifications.service"
# Every run goes ahead whatever the one before gave, so one failure hides no other.
status=0
ORVANE_KEYRING_TEST=keyring timeout --kill-after=10 100 dbus-run-session -- bash -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' under_keyring "$@" || status=1
ORVANE_KEYRING_TEST=none DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" timeout --kill-after=10 100 "$@" || status=1
ORVANE_KEYRING_TEST=hung timeout --kill-after=10 100 dbus-run-session -- "$@" || status=1
exit "$status"
