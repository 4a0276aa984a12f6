# shellcheck shell=bash
# Shared by the desktop benchmarks that start the real program in its own X session
# (start_desktop.sh, input_desktop.sh). Sourced twice: by the script itself, which calls
# desktop_session, and by its inner script, which runs under the X server and uses the rest.
#
# desktop_session <build folder> <seconds> <inner script> [arguments...]: checks that the program
# and the floor are built and runs the inner script under under_display.sh (Xvfb 1280 x 800,
# openbox, a session bus, software rendering), bounded by <seconds>. The inner script gets
# <orvane-app> <floor_webview> <repository> and then the arguments. What the session writes to
# stderr goes to the file ORVANE_BENCH_ERR names, when set (a failing run's why).
desktop_session() {
  local build=$1 seconds=$2 inner=$3 here
  shift 3
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local app="$build/app/orvane-app" floor="$build/bench/floor_webview"
  [ -x "$app" ] || { echo "no $app: build first" >&2; return 1; }
  [ -x "$floor" ] || { echo "no $floor: build first" >&2; return 1; }
  local out code=0
  out=$(mktemp -d)
  ORVANE_DISPLAY_TIMEOUT=$seconds \
    bash "$here/platform/linux/tests/under_display.sh" bash "$out" "$inner" "$app" "$floor" "$here" "$@" 2>"${ORVANE_BENCH_ERR:-/dev/null}" || code=$?
  rm -rf "$out"
  return "$code"
}

# Under the display. `work` is a folder removed at exit.
work=${work:-}
desktop_work() {
  work=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
}

# mapped <pid>: waits (30 s at most) until a window of that process is mapped.
mapped() { timeout 30 xdotool search --sync --onlyvisible --pid "$1" >/dev/null 2>&1 || true; }

# make_profile <orvane-app> <folder> [JSON command lines...]: the program's profile in <folder>
# (its XDG_DATA_HOME), made by one start that is ended once its window is mapped and the page had
# a moment, then given the commands through --headless on the same folder, each answered ok; a
# line "sleep <seconds>" waits between two of them.
make_profile() {
  local app=$1 dir=$2 pid answer
  shift 2
  mkdir -p "$dir"
  XDG_DATA_HOME="$dir" "$app" >/dev/null 2>&1 &
  pid=$!
  mapped "$pid"
  sleep 2
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  [ $# -gt 0 ] || return 0
  local line n=0
  for line in "$@"; do [[ $line == sleep* ]] || n=$((n + 1)); done
  answer=$(for line in "$@"; do
             if [[ $line == sleep* ]]; then $line; else printf '%s\n' "$line"; fi
           done | XDG_DATA_HOME="$dir" "$app" --headless 2>/dev/null) || true
  if [ "$(grep -c '^{"id":[0-9]*,"ok":' <<<"$answer")" != "$n" ]; then
    echo "the profile's commands were answered: $answer" >&2
    return 1
  fi
}

# fresh_profile <template>: a copy of the prepared profile in $work/data, made afresh, so every
# start begins from the same profile.
fresh_profile() { rm -rf "$work/data" && cp -a "$1" "$work/data"; }
