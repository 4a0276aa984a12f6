#!/usr/bin/env bash
# The real xdg-open behind open_url and notes_export (run by under_display.sh): a recording
# handler named in a temporary mimeapps.list receives the address and the export folder; with
# no xdg-open to be found the export still succeeds.
#   opener_desktop.sh <orvane-app>
set -euo pipefail
app=$1
export PATH=/usr/bin:/bin  # the real xdg-open, not under_display.sh's stand-in
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
log="$ORVANE_TEST_OUT/handled.txt"
rm -f "$log"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$log" > "$XDG_DATA_HOME/recorder.sh"
chmod +x "$XDG_DATA_HOME/recorder.sh"
cat > "$XDG_DATA_HOME/applications/orvane-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$XDG_DATA_HOME/recorder.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;
DESKTOP
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=orvane-recorder.desktop
x-scheme-handler/https=orvane-recorder.desktop
inode/directory=orvane-recorder.desktop
LIST
fail() { echo "opener: $*" >&2; cat "$ORVANE_TEST_OUT/opener.err" >&2 || true; exit 1; }

out=$(printf '%s\n' '{"id":1,"cmd":"open_url","args":{"url":" https://example.org/a?b=1 "}}' \
                    '{"id":2,"cmd":"notes_export"}' |
      "$app" --headless --system-services 2>"$ORVANE_TEST_OUT/opener.err")
grep -qx '{"id":1,"ok":null}' <<<"$out" || fail "open_url answered: $out"
folder=$(echo "$out" | sed -n 's/^{"id":2,"ok":"\(.*\)"}$/\1/p')
[ -d "$folder" ] || fail "notes_export answered: $out"
for _ in $(seq 100); do [ -f "$log" ] && [ "$(wc -l < "$log")" -ge 2 ] && break; sleep 0.1; done
grep -qx 'https://example.org/a?b=1' "$log" || fail "the handler did not get the address: $(cat "$log" 2>/dev/null)"
grep -qx "$folder" "$log" || fail "the handler did not get the folder: $(cat "$log")"

# Nothing to open the folder with: the export is still written and answered.
out=$(echo '{"id":3,"cmd":"notes_export"}' | PATH=/nonexistent "$app" --headless --system-services 2>>"$ORVANE_TEST_OUT/opener.err")
second=$(echo "$out" | sed -n 's/^{"id":3,"ok":"\(.*\)"}$/\1/p')
[ -d "$second" ] || fail "an export without an opener answered: $out"
echo "opener: ok"
