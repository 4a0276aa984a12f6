#!/usr/bin/env bash
# Runs the tests with the wall clock moved by libfaketime to the moments where a test that reads
# the real date would break: the turn of a week, of a month and of a year, a leap day, the two
# nights Europe changes its clocks, a Sunday's last minute and a Monday's first. Not part of the
# test command; run it after touching anything that reads the date or the time.
#   scripts/date-sweep.sh [--unit REGEX] [--no-unit] [--no-desktop] [--no-pages] [--pages FILE...]
#                         [--at "YYYY-MM-DD HH:MM:SS|ZONE"]... [--no-build]
# --unit keeps the unit tests whose names match REGEX (all of them unless given);
# --pages runs only those browser test files (names under ui-tests/test); each --at replaces the
# list of moments with its own (a UTC instant, and the TZ the tests run in); --no-build takes the
# builds as they are.
# The offset is relative: the clock keeps running from each moment on. The C++ programs keep the
# real monotonic clock (FAKETIME_DONT_FAKE_MONOTONIC), else every timed wait in them hangs; the
# browser tests' runner does not (it hangs with it), and the launcher in ui-tests/lib gives the
# programs it starts the C++ setting. The display tests' X server and window manager keep the real
# time: with theirs moved the window manager at times never maps a window.
# Uses ORVANE_BUILD_DIR and ORVANE_JOBS like the test command.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

moments=(
  "2026-12-28 12:00:00|UTC"           # the Monday of a week across the new year
  "2026-12-31 23:59:30|UTC"           # the year's last half minute
  "2027-01-01 00:00:30|UTC"           # the new year's first
  "2028-02-29 12:00:00|UTC"           # a leap day
  "2027-03-28 00:59:30|Europe/Berlin" # half a minute before 02:00 local becomes 03:00
  "2027-10-31 00:59:30|Europe/Berlin" # half a minute before 03:00 local becomes 02:00
  "2027-01-03 23:59:00|UTC"           # a Sunday's last minute
  "2027-01-04 00:01:00|UTC"           # a Monday's first
)
unit=1 desktop=1 pages=1 build_first=1 unit_regex="" page_files=() given=()
while [ $# -gt 0 ]; do
  case $1 in
    --unit) unit_regex=$2; shift 2 ;;
    --no-unit) unit=0; shift ;;
    --no-desktop) desktop=0; shift ;;
    --no-pages) pages=0; shift ;;
    --pages) shift; while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do page_files+=("test/$1"); shift; done ;;
    --at) given+=("$2"); shift 2 ;;
    --no-build) build_first=0; shift ;;
    *) echo "date-sweep: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#given[@]} -gt 0 ] && moments=("${given[@]}")

lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
if [ ! -f "$lib" ]; then
  echo "date-sweep: installing libfaketime" >&2
  apt-get install -y faketime libfaketime >/dev/null
fi
lib=$(dpkg -L libfaketime | grep '/libfaketime\.so\.1$' | head -n 1)

jobs=${ORVANE_JOBS:-$(nproc)}
build=${ORVANE_BUILD_DIR:-build}
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# The unit tests run from the Release build, built by name there: libfaketime and the sanitizer
# build's AddressSanitizer both take over the clock calls, and such a program fails as it starts.
if [ $build_first = 1 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON -DORVANE_UNIT_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  [ $unit = 0 ] || cmake --build "$build" -j "$jobs" --target core_tests storage_tests platform_tests app_tests >/dev/null
fi
# Those under a display of their own, and those that move nothing: the compositor tests (their
# compositors run as another user), the package, the include order and the suites' names.
desktop_tests='_desktop$|^desktop_smoke$|^desktop_host$|^linux_services$|^auth_keyring$|^foreground_display$'
not_moved='wayland|^package$|^include_order(_selftest)?$|^test_suite_prefixes$|^format_check$'
pages_jobs=$((jobs / 2 > 2 ? jobs / 2 : 2))
logs=$(mktemp -d /tmp/orvane-date-sweep.XXXXXX)
results=()

# run NAME LOG COMMAND...: notes whether the command passed.
run() {
  local name=$1 log=$2
  shift 2
  if "$@" >"$log" 2>&1; then
    results+=("  pass  $name")
  else
    results+=("  FAIL  $name   (see $log)")
  fi
}

for m in "${moments[@]}"; do
  at=${m%|*} zone=${m#*|}
  tag=$(echo "$at" | tr ' :' '_-')
  offset() { echo $(($(date -u -d "$at" +%s) - $(date -u +%s))); }
  echo "date-sweep: $at UTC, TZ=$zone" >&2
  if [ $unit = 1 ]; then
    run "unit tests at $at $zone" "$logs/unit-$tag.log" \
      env FAKETIME_DONT_FAKE_MONOTONIC=1 bash -c 'cd "$1" && shift && exec "$@"' _ "$build" \
      env TZ="$zone" LD_PRELOAD="$lib" FAKETIME="+$(offset)" \
      ctest -j "$jobs" --output-on-failure --timeout 600 -E "_NOT_BUILT\$|$desktop_tests|$not_moved" \
      ${unit_regex:+-R "$unit_regex"}
  fi
  if [ $desktop = 1 ]; then
    run "desktop tests at $at $zone" "$logs/desktop-$tag.log" \
      env FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME_SKIP_CMDS=Xvfb,openbox \
      bash -c 'cd "$1" && shift && exec "$@"' _ "$build" \
      env TZ="$zone" LD_PRELOAD="$lib" FAKETIME="+$(offset)" \
      ctest -j "$((jobs / 2 > 1 ? jobs / 2 : 1))" --output-on-failure --timeout 300 -R "$desktop_tests"
  fi
  if [ $pages = 1 ] && [ -f ui-tests/package.json ]; then
    run "browser tests at $at $zone" "$logs/pages-$tag.log" \
      bash -c 'cd ui-tests && exec "$@"' _ \
      env ORVANE_BUILD_DIR="$here/$build" TZ="$zone" LD_PRELOAD="$lib" FAKETIME="+$(offset)" \
      node --test --test-concurrency="$pages_jobs" "${page_files[@]}"
  fi
done

echo "date-sweep: logs in $logs"
printf '%s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q FAIL
