#!/usr/bin/env bash
# Installs every Debian and npm package that the build, the program and the tests use.
# Idempotent; run as root on Debian 12. Set ORVANE_DEPS_SKIP=1 to skip when all is known present.
set -euo pipefail
[ "${ORVANE_DEPS_SKIP:-0}" = 1 ] && exit 0
export DEBIAN_FRONTEND=noninteractive
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  libsqlite3-dev sqlite3 nlohmann-json3-dev libicu-dev libfmt-dev
  libcurl4-openssl-dev libboost-dev libbrotli-dev brotli libpng-dev libsodium-dev minisign
  libarchive-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libfreetype-dev libharfbuzz-dev libcairo2-dev libayatana-appindicator3-dev libnotify-dev
  libx11-dev libxss-dev libxcb1-dev libxcb-res0-dev libatspi2.0-dev libsecret-1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox dbus-daemon dbus-x11 x11-utils wmctrl imagemagick chromium
  clang-19 libclang-rt-19-dev clang-format-19
  fonts-noto-core fonts-dejavu-core fonts-noto-color-emoji
  python3 valgrind
  libcanberra-dev sound-theme-freedesktop gnome-keyring
  appstream desktop-file-utils dpkg-dev
  libxcb-screensaver0-dev at-spi2-core xdotool
  libwayland-dev wayland-protocols plasma-wayland-protocols
  sway foot xwayland wtype grim
  kwin-wayland gir1.2-gtk-3.0 libglib2.0-bin procps
  gnome-shell
  xdg-utils
  libsecret-tools
  xclip python3-gi python3-dbus gir1.2-atspi-2.0
  time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then :; else
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo -E)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser tests drive Debian's Chromium through playwright-core (no browser download); the code
# shape check reads the modules with acorn. Installs when any package of package.json is missing.
ui_packages_present() {
  (cd "$here/ui-tests" && node -e '
    const fs = require("fs");
    const p = JSON.parse(fs.readFileSync("package.json", "utf8"));
    const names = Object.keys({ ...p.dependencies, ...p.devDependencies });
    process.exit(names.every((n) => fs.existsSync(`node_modules/${n}/package.json`)) ? 0 : 1);')
}
if [ -f "$here/ui-tests/package.json" ] && ! ui_packages_present; then
  (cd "$here/ui-tests" && npm install --no-audit --no-fund --loglevel=error)
fi
