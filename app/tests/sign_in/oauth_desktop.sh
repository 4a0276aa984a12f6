#!/usr/bin/env bash
# The browser sign-in through the real xdg-open (run by under_display.sh): a recording handler
# named in a temporary mimeapps.list receives the provider's page address; the script plays the
# browser on raw sockets (bash's /dev/tcp): the provider's page, an icon request, the redirect.
# Afterwards the program is signed in and the receiver's port refuses connections.
#   oauth_desktop.sh <orvane-app> <orvane-fake-service>
set -euo pipefail
app=$1
fake=$2
export PATH=/usr/bin:/bin  # the real xdg-open, not under_display.sh's stand-in
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
export ORVANE_FAKE_SECRETS=memory no_proxy='*'
out=$ORVANE_TEST_OUT
log="$out/oauth-handled.txt"
rm -f "$log" "$out/oauth.err"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$log" > "$XDG_DATA_HOME/recorder.sh"
chmod +x "$XDG_DATA_HOME/recorder.sh"
cat > "$XDG_DATA_HOME/applications/orvane-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$XDG_DATA_HOME/recorder.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=orvane-recorder.desktop
x-scheme-handler/https=orvane-recorder.desktop
LIST
fail() { echo "oauth: $*" >&2; cat "$out/oauth.err" >&2 || true; exit 1; }

# One HTTP request to 127.0.0.1 on a raw socket: the whole answer on stdout.
raw_get() {
  exec 5<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&5
  timeout 5 cat <&5 || true
  exec 5>&-
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/fake.in" "$work/app.in"
"$fake" < "$work/fake.in" > "$work/fake.out" 2>>"$out/oauth.err" &
exec 6>"$work/fake.in"
for _ in $(seq 100); do [ -s "$work/fake.out" ] && break; sleep 0.1; done
base=$(sed -n '1s/^{"address":"\(.*\)"}$/\1/p' "$work/fake.out")
[ -n "$base" ] || fail "the fake service gave no address"

data="$XDG_DATA_HOME/app.orvane"
echo '{"id":1,"cmd":"settings_get_all","args":{}}' | "$app" --headless --system-services >/dev/null 2>>"$out/oauth.err"
sqlite3 "$data/guest.db" "UPDATE settings SET value='$base' WHERE key='api_url'"

"$app" --headless --system-services < "$work/app.in" > "$work/app.out" 2>>"$out/oauth.err" &
app_pid=$!
exec 7>"$work/app.in"
echo '{"id":2,"cmd":"auth_oauth_login","args":{"provider":"alpha"}}' >&7
for _ in $(seq 100); do [ -s "$log" ] && break; sleep 0.1; done
url=$(head -n1 "$log" 2>/dev/null || true)
case "$url" in "$base/oauth/authorize?state="*) ;; *) fail "the handler got: $url";; esac

# The provider's page sends the browser back to the receiver.
path=${url#"$base"}
fake_port=${base##*:}
location=$(raw_get "$fake_port" "$path" | tr -d '\r' | sed -n 's/^Location: //p')
case "$location" in http://127.0.0.1:*/oauth\?code=*) ;; *) fail "the provider's page answered: $location";; esac
rest=${location#http://127.0.0.1:}
port=${rest%%/*}
icon=$(raw_get "$port" /favicon.ico | head -n1 | tr -d '\r')
[ "$icon" = "HTTP/1.1 404 Not Found" ] || fail "the icon request got: $icon"
page=$(raw_get "$port" "/${rest#*/}")
# Here-strings, not pipes: under pipefail a grep -q that stops reading early fails the echo feeding it.
grep -q '^HTTP/1.1 200 OK' <<<"${page%%$'\n'*}" || fail "the redirect got: $page"
grep -Eq 'Готово\.|Done\.' <<<"$page" || fail "the page: $page"

for _ in $(seq 100); do grep -q '"id":2' "$work/app.out" && break; sleep 0.1; done
grep -q '^{"id":2,"ok":{"signed_in":true,"email":"oauth@example.test"' "$work/app.out" ||
  fail "the sign-in answered: $(cat "$work/app.out")"
if (exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "the port still takes connections"; fi
exec 7>&-
wait "$app_pid" || fail "the program ended with $?"
exec 6>&-
wait
echo "oauth desktop: ok"
