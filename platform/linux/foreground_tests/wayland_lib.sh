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
# and the checks every compositor's test makes the same way, further down.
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
  # X servers want the sockets' folder shared and sticky; one started as a user where it was
  # missing may have made it their own only.
  install -d -m 1777 /tmp/.X11-unix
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

# wl_program_data [composed]: the program's data, settings and caches in $data, a folder of the
# user's, and the environment it runs in, added to wl_env. WebKit draws the pages in software,
# without its own compositing, unless asked to compose them ("composed"), as on most desktops:
# the overlay is see-through only then (drawn on black otherwise).
wl_program_data() {
  data=$wl/data
  mkdir -p "$data"
  chown "$wl_user:$wl_user" "$data"
  wl_env+=(XDG_DATA_HOME="$data/share" XDG_CONFIG_HOME="$data/config" XDG_CACHE_HOME="$data/cache"
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 ORVANE_TRACE=1)
  [ "${1:-}" = composed ] || wl_env+=(WEBKIT_DISABLE_DMABUF_RENDERER=1)
}

# headless <request>...: the program's answers to these requests, one a line.
headless() { printf '%s\n' "$@" | as_user "$wl/orvane-app" --headless 2>/dev/null || true; }

# The program and a native window `game` it blocks. The caller defines `wl_game_front`, which
# brings game in front (when it is not already).
#   wl_start_program [launcher...]   a focus started, then the program, through the launcher
#                                    (`dbus-run-session --` where no session bus runs); sets
#                                    $program_group; answers once its watcher has run
#   wl_check_warned_in_place         the warning leaves game in front (wl_game_in_front, below)
#   wl_wait_blocked                  waits until the program blocks game; the windows it maps
#                                    may take the focus, so game is brought back as a user would
#   wl_check_violation               ends the program; the violation it recorded for game is
#                                    read back through stats_violations
wl_start_program() {
  local seed
  seed=$(printf '%s\n' '{"id":1,"cmd":"timer_unplanned","args":{"kind":"focus","taskId":null}}' |
    as_user "$wl/orvane-app" --headless 2>&1) || true
  grep -q '"id":1,"ok"' <<<"$seed" || wl_fail "the focus did not start: $seed"
  start_user "$wl/program.log" "$@" "$wl/orvane-app"
  program_group=$last_pid
  wl_ran() { grep -qs '^\[trace' "$wl/program.log"; }
  until_true 40 wl_ran || { tail -n 20 "$wl/program.log"; wl_fail "the program's watcher never ran"; return 1; }
}

# wl_check_warned_in_place: once the program warns about game (the mini window shows the
# countdown), game keeps the focus: the mini window is shown without taking it.
wl_check_warned_in_place() {
  # Until then game is brought back after the windows the program maps at its start.
  wl_warned() {
    grep 'окно=game' "$wl/program.log" | grep -q '→ \[warn' && return 0
    wl_game_front >/dev/null 2>&1 || true
    return 1
  }
  until_true 20 wl_warned || { wl_fail "game in front was not warned about"; return 0; }
  sleep 1
  wl_game_in_front && wl_passes=$((wl_passes + 1)) || wl_fail "the mini window took the focus from game: ${wl_seen:-}"
}

wl_wait_blocked() {
  wl_blocked() {
    grep 'окно=game' "$wl/program.log" | grep -q '→ \[show' && return 0
    wl_game_front >/dev/null 2>&1 || true
    return 1
  }
  until_true 30 wl_blocked || { grep 'окно=' "$wl/program.log" | tail -n 5; wl_fail "game in front was not blocked"; return 1; }
}

wl_check_violation() {
  end_group "$program_group"
  local stats
  stats=$(printf '%s\n' '{"id":1,"cmd":"stats_violations","args":{}}' | as_user "$wl/orvane-app" --headless 2>"$wl/stats.err") || true
  grep -q 'game' <<<"$stats" && wl_passes=$((wl_passes + 1)) || wl_fail "no violation recorded for game: $stats $(tail -n 5 "$wl/stats.err")"
}

# The overlay, up over game. The caller defines
#   wl_shot <x> <y> <width> <height> <png>   a screenshot of that rectangle of the desktop
#   wl_put_mini <x> <y>                      moves the mini window there (answers once it is)
#   wl_stack                                 optional: the program's windows "mini" and "overlay",
#                                            bottom to top, as the compositor stacks them
#   wl_keys <word>...                        types: "Tab" and "Return" are those keys, any other
#                                            word its letters
#   wl_game_in_front                         answers whether game has the focus; may set
#                                            $wl_seen to what has it, for the failure's text
# Screenshots stay in $out.

# wl_bright <png>: the share of light pixels in the middle of a screenshot (the card's text).
wl_bright() { convert "$1" -gravity center -crop 50%x50%+0+0 -colorspace gray -threshold 70% -format '%[fx:mean]' info:; }

# wl_even <png>: whether the dimming lies even over the whole screenshot, edge to edge. The
# colour beside the card (the two ends of the middle row, which no card reaches) is the dimming
# over the desktop; along each edge, the top and bottom rows and the left and right columns,
# nearly every pixel has that colour. A part of the monitor left bare, or dimmed less or more
# than the rest (the card's rows drawn thicker), shows on an edge. A window behind a
# see-through dimming may show in a few pixels of an edge, not in a tenth of one. Says why not.
wl_even() {
  python3 - "$1" <<'PY'
import subprocess, sys
png = sys.argv[1]
w, h = (int(v) for v in subprocess.run(["convert", png, "-format", "%w %h", "info:"], capture_output=True,
                                       text=True, check=True).stdout.split())
raw = subprocess.run(["convert", png, "-alpha", "off", "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
px = lambda x, y: raw[3 * (y * w + x):3 * (y * w + x) + 3]
ends = sorted(px(x, h // 2) for x in list(range(0, w // 8)) + list(range(w - w // 8, w)))
ref = ends[len(ends) // 2]
# The dimming is dark whatever lies behind it: at the least dimming a page allows (40 %) over
# white it stays below 166; the default (84 %) over the desktop stays far lower.
if max(ref) > 166:
    sys.exit(f"beside the card the colour {tuple(ref)} is no dimming")
close = lambda p: max(abs(a - b) for a, b in zip(p, ref)) <= 8
edges = {"top row": [px(x, 0) for x in range(w)], "bottom row": [px(x, h - 1) for x in range(w)],
         "left column": [px(0, y) for y in range(h)], "right column": [px(w - 1, y) for y in range(h)]}
bad = []
for name, line in edges.items():
    off = [i for i, p in enumerate(line) if not close(p)]
    if len(off) > len(line) // 10:
        bad.append(f"{name}: {len(off)} of {len(line)} pixels (from {off[0]} to {off[-1]}, e.g. "
                   f"{tuple(line[off[len(off) // 2]])})")
if bad:
    sys.exit(f"the dimming {tuple(ref)} beside the card is not what lies on " + "; ".join(bad))
PY
}

# wl_check_card <x> <y> <width> <height> <name>: that rectangle (the overlay's monitor) shows
# the card: its screenshot, kept as <name>, has light text in the middle of the dimming, and
# the dimming covers it edge to edge, evenly. On a loaded machine the page may draw itself at the
# monitor's size a while after the compositor has placed its window: the screenshot is taken
# again, for up to 8 s, and the last one is judged.
wl_check_card() {
  local png=$run/card.png end=$((SECONDS + 8)) light lit even why
  while :; do
    rm -f "$png"
    lit="" even=""
    if wl_shot "$1" "$2" "$3" "$4" "$png" && [ -s "$png" ]; then
      cp "$png" "${out:?}/$5"
      light=$(wl_bright "$out/$5")
      python3 -c "import sys; sys.exit(0 if float('$light') > 0.004 else 1)" && lit=yes || lit=no
      why=$(wl_even "$out/$5" 2>&1) && even=yes || even=no
      [ "$lit$even" = yesyes ] && break
    fi
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.5
  done
  [ -n "$lit" ] || { wl_fail "no screenshot of the overlay's monitor"; return 0; }
  [ "$lit" = yes ] && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the overlay's monitor shows no card (light share $light in $out/$5)"
  [ "$even" = yes ] && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the overlay does not cover its monitor evenly in $out/$5: $why"
}

# wl_check_mini_under <x> <y> <x> <y>: the mini window, kept above as well, is not drawn over
# the overlay. Put at the first place (a monitor the overlay leaves free) and then at the second
# (on the overlay's), it shows there through the overlay's veil, dimmed, or not at all; and
# where the compositor tells its stack, the overlay is above it.
wl_check_mini_under() {
  if declare -F wl_stack >/dev/null; then
    local stack
    stack=$(wl_stack | tr '\n' ' ')
    # shellcheck disable=SC2086
    python3 -c 'import sys; s = sys.argv[1:]; sys.exit(0 if "mini" in s and "overlay" in s[s.index("mini"):] else 1)' $stack &&
      wl_passes=$((wl_passes + 1)) || wl_fail "the mini window is stacked over the overlay (bottom to top: $stack)"
  fi
  # The middle of the mini window: its text and picture, away from the rounded edges.
  wl_middle() { convert "$1" -gravity center -crop 160x24+0+0 -colorspace gray -format '%[fx:mean]' info:; }
  local alone=$run/mini_alone.png over=$run/mini_over.png
  rm -f "$alone" "$over"
  wl_put_mini "$1" "$2" || wl_fail "the mini window could not be put at $1,$2"
  wl_shot "$1" "$2" 266 48 "$alone" || wl_fail "no screenshot of the mini window alone"
  wl_put_mini "$3" "$4" || wl_fail "the mini window could not be put at $3,$4"
  wl_shot "$3" "$4" 266 48 "$over" || wl_fail "no screenshot of the mini window on the overlay's monitor"
  [ -s "$alone" ] && [ -s "$over" ] || return 0
  cp "$alone" "$out/mini_alone.png"
  cp "$over" "$out/mini_over.png"
  local a o
  a=$(wl_middle "$alone")
  o=$(wl_middle "$over")
  python3 -c "import sys; sys.exit(0 if float('$o') < 0.7 * float('$a') else 1)" && wl_passes=$((wl_passes + 1)) ||
    wl_fail "the mini window is drawn over the overlay (brightness $o there, $a alone)"
}

# wl_check_overlay_keys <when>: the overlay has the keyboard, game behind it nothing: a thought
# typed into its field, which has the focus when the card opens, is parked, and game reads nothing ($data/typed stays as it was);
# "Вернуться к работе", which wakes ten seconds after the card came up (SECONDS at <when>), is
# reached from the field past "Записать" and gives the focus back to game. Ends the program.
wl_check_overlay_keys() {
  local before
  before=$(cat "$data/typed")
  wl_keys thought-from-keys Return || wl_fail "the keys could not be typed"
  sleep 1
  [ "$(cat "$data/typed")" = "$before" ] && wl_passes=$((wl_passes + 1)) ||
    wl_fail "game read keys meant for the overlay: $(cat "$data/typed")"
  wl_woken() { [ "$SECONDS" -ge $(($1 + 11)) ]; }
  until_true 15 wl_woken "$1" || true
  wl_keys Tab Tab Return || wl_fail "the keys could not be typed"
  until_true 5 wl_game_in_front && wl_passes=$((wl_passes + 1)) || wl_fail "the focus did not go back to game: ${wl_seen:-}"
  end_group "$program_group"
  local notes
  notes=$(headless '{"id":1,"cmd":"notes_inbox","args":{}}')
  grep -q thought-from-keys <<<"$notes" && wl_passes=$((wl_passes + 1)) || wl_fail "the thought typed on the overlay was not parked: $notes"
}
