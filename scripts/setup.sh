#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang clang-format libclang-rt-14-dev googletest
    mingw-w64 g++-mingw-w64-x86-64-posix
    wine wine64 xvfb x11-apps imagemagick fonts-arphic-uming fonts-liberation fonts-wine
    python3 procps tmux
    help2man lintian dpkg-dev man-db
    libtomlplusplus-dev
    libcli11-dev nlohmann-json3-dev
    libsqlite3-dev libpq-dev postgresql-15 locales
    libmicrohttpd-dev pkg-config chromium python3-prometheus-client
    libzint-dev librsvg2-bin zbar-tools
    wixl msitools
)
# The browser tests' driver needs Node.js and npm: Debian's, unless the
# machine already has them (a nodejs of another origin brings its own npm,
# and Debian's npm would not install beside it).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The server ledger's tests run a server that speaks German, as a factory's
# may: its locale is made here when the machine lacks it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "Making the locale de_DE.UTF-8"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
# The Windows build's C libraries come from Debian's source packages
# (scripts/windows-libs.sh): apt lists them beside the binary ones.
"$(dirname "$0")/deb-src.sh"
