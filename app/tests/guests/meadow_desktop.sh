#!/usr/bin/env bash
# The meadow picture and the file manager (run by under_display.sh, so on a session bus of its
# own): with a stand-in org.freedesktop.FileManager1 on the bus, an export is shown through its
# ShowItems with the file's URI and nothing goes to xdg-open; without it, xdg-open gets the
# folder. Then the real window exports from the meadow page: a 1500 x 900 PNG in Pictures.
#   meadow_desktop.sh <orvane-app>
set -euo pipefail
label="meadow"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
opened="$out/opened.txt"  # under_display.sh's xdg-open writes here
rm -f "$out/program.err" "$out/a11y.err" "$out"/*.png
on_fail() {
  echo "file manager: $(cat "$work/fm.log" 2>/dev/null)"
  echo "xdg-open: $(cat "$opened" 2>/dev/null)"
}

pictures="$work/Pictures"
mkdir -p "$XDG_CONFIG_HOME"
echo "XDG_PICTURES_DIR=\"$pictures\"" > "$XDG_CONFIG_HOME/user-dirs.dirs"
folder="$pictures/Лурвен"

manager=
start_manager() {
  start_bus_fake "$work/fm.log" file-manager || fail "the stand-in file manager did not take its name"
  manager=$bus_fake
}
# The URIs the stand-in was handed, as paths.
shown_items() {
  sed -n 's/^show \(file:[^ ]*\) startup=.*$/\1/p' "$work/fm.log" 2>/dev/null |
    "$py" -c 'import sys, urllib.parse
for line in sys.stdin: print(urllib.parse.unquote(urllib.parse.urlsplit(line.strip()).path))'
}
export_png() {
  local b64
  b64=$(base64 -w0 "$work/small.png")
  printf '{"id":1,"cmd":"meadow_export_png","args":{"png":"data:image/png;base64,%s"}}\n' "$b64" |
    "$app" --headless --system-services 2>>"$out/program.err" | sed -n 's/^{"id":1,"ok":"\(.*\)"}$/\1/p'
}
convert -size 30x20 xc:'#228833' "$work/small.png"

# With a file manager on the bus: ShowItems gets the file, xdg-open nothing.
start_manager
first=$(export_png)
[ -f "$first" ] || fail "the export answered no file: $first"
case "$first" in "$folder"/polyana-*.png) ;; *) fail "the picture went to $first, not into $folder";; esac
cmp -s "$first" "$work/small.png" || fail "the file does not hold the sent bytes"
for _ in $(seq 50); do [ -n "$(shown_items)" ] && break; sleep 0.1; done
[ "$(shown_items)" = "$first" ] || fail "ShowItems got: $(cat "$work/fm.log")"
grep -q '^show file://' "$work/fm.log" || fail "ShowItems got no file URI: $(cat "$work/fm.log")"
[ ! -s "$opened" ] || fail "xdg-open was called beside the file manager: $(cat "$opened")"

# Without one: the folder through xdg-open, and the new picture beside the first.
kill "$manager"
wait "$manager" 2>/dev/null || true
second=$(export_png)
[ -f "$second" ] && [ "$second" != "$first" ] || fail "the second export answered: $second"
[ "$(dirname "$second")" = "$folder" ] || fail "the second picture went to $second"
for _ in $(seq 100); do [ -s "$opened" ] && break; sleep 0.1; done
[ "$(cat "$opened" 2>/dev/null)" = "$folder" ] || fail "xdg-open got: $(cat "$opened" 2>/dev/null)"

# The real window: the meadow page paints its picture and the core writes it.
start_manager
start_program "$app"
a11y press 'Sections|Разделы' --wait 60 || fail "the timer screen did not come up"
a11y press 'Meadow .*|Поляна .*' --wait 10 || fail "no meadow in the section menu"
a11y press 'Save the meadow as a picture.*|Сохранить поляну картинкой.*' --wait 20 || fail "the meadow page shows no picture button"
picture=
for _ in $(seq 200); do
  picture=$(shown_items | head -1)
  [ -n "$picture" ] && break
  sleep 0.1
done
[ -n "$picture" ] || fail "the window's export reached no file manager"
[ "$(dirname "$picture")" = "$folder" ] || fail "the window's picture went to $picture"
[ "$(ls "$folder" | wc -l)" = 3 ] || fail "the folder holds: $(ls "$folder")"
got=$(identify -format '%m %wx%h' "$picture" 2>/dev/null || true)
[ "$got" = "PNG 1500x900" ] || fail "the window's picture is $got, not PNG 1500x900"
import -window root "$out/meadow.png"
echo "meadow desktop: ok"
