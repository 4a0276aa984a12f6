#!/usr/bin/env bash
# The built tree installed into a throwaway prefix and packed as a .deb, as a user and a
# packager would: the files land where the desktop looks, the validators accept the launcher
# entry and the AppStream file, and the program runs from the prefix and from the package.
#   package_test.sh <build folder> <version>
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }
unset XDG_RUNTIME_DIR

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
for f in bin/orvane-app share/applications/app.orvane.desktop share/metainfo/app.orvane.metainfo.xml \
         share/icons/hicolor/scalable/apps/app.orvane.svg; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/app.orvane.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon has another size"
done
# The Shell extension in the plain-script form GNOME Shell 43 loads, its service put in: where
# the shell finds it for every user, and the program installs none of its own.
ext=$prefix/share/gnome-shell/extensions/focus@app.orvane
[ -f "$ext/metadata.json" ] && [ -f "$ext/extension.js" ] || fail "the GNOME Shell extension is not installed"
python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); sys.exit(0 if m["uuid"] == "focus@app.orvane" and m["shell-version"] == ["43", "44"] else 1)' \
  "$ext/metadata.json" || fail "the extension's metadata does not name it, or claims shells its form does not run on"
grep -q '^function enable()' "$ext/extension.js" && grep -q 'class FocusService' "$ext/extension.js" ||
  fail "extension.js is not the GNOME Shell 43 form with its service"
if grep -q -e '@SERVICE@' -e 'export default' "$ext/extension.js"; then fail "extension.js is not a finished plain script"; fi
entry=$prefix/share/applications/app.orvane.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
grep -qx "Exec=$prefix/bin/orvane-app" "$entry" || fail "Exec= does not name the installed program: $(grep Exec= "$entry")"
grep -qx "Icon=app.orvane" "$entry" || fail "Icon= does not name the installed icon"
appstreamcli validate --no-net "$prefix/share/metainfo/app.orvane.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log" >&2; fail "appstreamcli refuses the metainfo"; }

[ "$("$prefix/bin/orvane-app" --version)" = "orvane-app $version" ] || fail "the installed --version is wrong"
# libcurl and libarchive are opened when first needed: linked in, every start would bind them.
needed=$(objdump -p "$prefix/bin/orvane-app" | awk '$1 == "NEEDED" {print $2}')
if grep -E '^lib(curl|archive)' <<<"$needed"; then fail "the program is linked with the libraries above"; fi
# The pages and schema are built in: the installed program starts on its own and answers.
answer=$(echo '{"id":1,"cmd":"window_bars","args":{"night":true}}' |
  XDG_DATA_HOME="$tmp/data" timeout 60 "$prefix/bin/orvane-app" --headless)
[ "$answer" = '{"id":1,"ok":null}' ] || fail "the installed program did not answer: $answer"

# The package, made from this build without building again.
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
deb=$tmp/pkg/orvane_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp/pkg")"
[ "$(dpkg-deb -f "$deb" Package)" = orvane ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong package version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsqlite3-0 libgtk-3-0 libwebkit2gtk-4.1-0 xdg-utils libcurl4 libarchive13; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
# The listing is read whole: grep -q leaving early would break dpkg-deb's pipe under pipefail.
contents=$(dpkg-deb -c "$deb")
grep -q ' ./usr/share/applications/app.orvane.desktop$' <<<"$contents" || fail "the package has no launcher entry"
grep -q ' ./usr/share/gnome-shell/extensions/focus@app.orvane/extension.js$' <<<"$contents" || fail "the package has no Shell extension"
dpkg -x "$deb" "$tmp/root"
grep -qx "Exec=/usr/bin/orvane-app" "$tmp/root/usr/share/applications/app.orvane.desktop" ||
  fail "the packaged entry does not name /usr/bin/orvane-app"
[ "$("$tmp/root/usr/bin/orvane-app" --version)" = "orvane-app $version" ] || fail "the packaged --version is wrong"
# Every dependency is a package this system's archive offers.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install --simulate -qq "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt cannot install the package"; }
fi
echo "package test: ok ($(basename "$deb"))"
