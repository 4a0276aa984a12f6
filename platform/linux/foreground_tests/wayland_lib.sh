# shellcheck shell=bash
# Shared by the compositor tests (sourced): a compositor and its clients run headless as an
# unprivileged user (compositors refuse root, and a desktop user is never root), in a work
# folder of that user's with its own runtime folder and home; checks collected as passes and
# fails; everything started is ended on exit.
#   wl_setup <label>        makes the folder; sets $wl (the folder), $run, $home
#   as_user <cmd...>        runs a command as that user with the session's environment:
#                           `wl_env` (an array of NAME=value) is added to the basic one
#   wl_check <name> <json> <python expression over j>
#   wl_finish               prints the count and answers whether all passed
set -euo pipefail
wl_user=${ORVANE_WAYLAND_USER:-65534}
wl_passes=0
wl_fails=0
wl_pids=()
wl_env=()
wl_label=compositor

wl_cleanup() {
  local p
  for p in "${wl_pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${ORVANE_WAYLAND_KEEP:-}" ] && echo "kept $wl" && return 0
  [ -n "${wl:-}" ] && rm -rf "$wl" 2>/dev/null || true
}
trap wl_cleanup EXIT

wl_setup() {
  wl_label=$1
  wl=$(mktemp -d /tmp/orvane-wl.XXXXXX)
  chmod 755 "$wl"
  run=$wl/run
  home=$wl/home
  mkdir -p "$run" "$home"
  chown "$wl_user:$wl_user" "$run" "$home"
  chmod 700 "$run"
}

as_user() {
  setpriv --reuid="$wl_user" --regid="$wl_user" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" LANG=C.UTF-8 "${wl_env[@]}" "$@"
}

# start_user <log> <cmd...>: as_user in the background, in a process group of its own.
start_user() {
  local log=$1
  shift
  setsid bash -c '"$@"' _ setpriv --reuid="$wl_user" --regid="$wl_user" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$run" LANG=C.UTF-8 "${wl_env[@]}" "$@" \
    >"$log" 2>&1 &
  wl_pids+=($!)
  last_pid=$!
}

# until_true <seconds> <command...>
until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

wl_check() {
  if python3 -c 'import json,sys; j=json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' "$2" "$3"; then
    wl_passes=$((wl_passes + 1))
  else
    echo "FAIL $wl_label $1: $3 on $2"
    wl_fails=$((wl_fails + 1))
  fi
}

wl_fail() {
  echo "FAIL $wl_label: $*"
  wl_fails=$((wl_fails + 1))
}

wl_finish() {
  echo "$wl_label: $wl_passes passed, $wl_fails failed"
  [ "$wl_fails" -eq 0 ]
}

# copy_in <file...>: copies the programs the user runs into the work folder (the build tree may
# not be theirs to read), and prints the copies' paths.
copy_in() {
  local f
  for f in "$@"; do
    cp "$f" "$wl/"
    chmod 755 "$wl/$(basename "$f")"
  done
}

# end_group <pid>: ends a process group started by start_user, as a log-out would, and waits
# until every process in it is gone (the program quits after its bus's launcher has), killing
# what is left after 30 s.
end_group() {
  local group=$1 _
  kill -TERM -- "-$group" 2>/dev/null || true
  for _ in $(seq 150); do
    pgrep -g "$group" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  kill -KILL -- "-$group" 2>/dev/null || true
  sleep 0.5
}
