#!/usr/bin/env bash
# A screenshot pasted into the feedback form of the real desktop window (run by
# under_display.sh): a PNG is put on the X clipboard, the form is opened from the side rail over
# the accessibility bus, ctrl+v is pressed in it, and the sent feedback reaches the fake service
# carrying a PNG of the pasted picture's size.
#   paste_desktop.sh <orvane-app> <orvane-fake-service>
set -euo pipefail
label="paste"
# shellcheck source=../support/desktop_lib.sh
source "$(dirname "$0")/../support/desktop_lib.sh"
app=$1
fake=$2
export ORVANE_FAKE_SECRETS=memory no_proxy='*'
rm -f "$out/program.err" "$out/a11y.err" "$out"/*.png

start_accessibility

mkfifo "$work/fake.in"
"$fake" < "$work/fake.in" > "$work/fake.out" 2>>"$out/program.err" &
pids+=($!)
exec 6>"$work/fake.in"
for _ in $(seq 100); do [ -s "$work/fake.out" ] && break; sleep 0.1; done
base=$(sed -n '1s/^{"address":"\(.*\)"}$/\1/p' "$work/fake.out")
[ -n "$base" ] || fail "the fake service gave no address"
echo '{"id":1,"cmd":"settings_get_all","args":{}}' | "$app" --headless --system-services >/dev/null 2>>"$out/program.err"
sqlite3 "$XDG_DATA_HOME/app.orvane/guest.db" "UPDATE settings SET value='$base' WHERE key='api_url'"

start_program "$app"

# An odd size, so the picture that arrives is told from anything else on screen.
convert -size 37x23 xc:'#3366cc' -fill '#dd2211' -draw 'rectangle 5,5 20,15' "$work/clip.png"
xclip -selection clipboard -t image/png -i "$work/clip.png"

a11y press 'Sections|Разделы' --wait 60 || fail "the timer screen did not come up"
a11y press 'Settings .*|Настройки .*' --wait 10 || fail "no settings in the section menu"
a11y press 'Feedback|Обратная связь' --wait 10 || fail "no feedback button on the rail"
a11y point 'Send|Отправить' --wait 10 >/dev/null || fail "the feedback form did not open"
# The window took the focus when it opened; should the window manager have put it elsewhere,
# it is given back.
if ! xdotool getactivewindow getwindowname 2>/dev/null | grep -Eq 'Lurven|Лурвен'; then
  xdotool search --onlyvisible --name 'Lurven|Лурвен' windowactivate >/dev/null 2>&1 || true
fi
# The form puts the focus in the message field: the text goes there, then the paste.
xdotool type --delay 20 "pasted from the clipboard"
xdotool key ctrl+v
a11y point 'Screenshot 1|Снимок 1' --wait 20 >/dev/null || fail "the pasted picture did not show in the form"
import -window root "$out/paste.png"
a11y press 'Send|Отправить' --wait 10 || fail "no send button"

sent=
for _ in $(seq 100); do
  n=$(wc -l < "$work/fake.out")
  echo '{"cmd":"feedback"}' >&6
  for _ in $(seq 100); do [ "$(wc -l < "$work/fake.out")" -gt "$n" ] && break; sleep 0.05; done
  sent=$(tail -n1 "$work/fake.out")
  [ "$sent" != "[]" ] && break
  sleep 0.2
done
[ -n "$sent" ] && [ "$sent" != "[]" ] || fail "no feedback reached the service"
"$py" - "$sent" "$work/sent.png" <<'PY' || fail "the feedback sent: $sent"
import base64, json, sys
records = json.loads(sys.argv[1])
assert len(records) == 1, records
body = json.loads(records[0]["body"])
assert body["message"] == "pasted from the clipboard", body["message"]
assert len(body["files"]) == 1, len(body["files"])
prefix = "data:image/png;base64,"
data = body["files"][0]["data"]
assert data.startswith(prefix), data[:40]
open(sys.argv[2], "wb").write(base64.b64decode(data[len(prefix):], validate=True))
PY
cp "$work/sent.png" "$out/paste-sent.png"
got=$(identify -format '%m %wx%h' "$work/sent.png" 2>/dev/null || true)
[ "$got" = "PNG 37x23" ] || fail "the service got a picture of $got, not the pasted PNG 37x23"
echo "paste desktop: ok"
