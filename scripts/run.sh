#!/usr/bin/env bash
# Builds Kestrune and opens the form under Wine: on the user's display when
# DISPLAY is set, otherwise headless, saving a screenshot into the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target Kestrune TestEngine

exe="$top/build/windows/app/Kestrune.exe"
if [ -n "${DISPLAY:-}" ]; then
    scripts/with-wine.sh --display -- wine "$exe"
else
    shot="$top/build/kestrune-form.png"
    scripts/with-wine.sh -- bash -c '
        wine "$1" >/dev/null 2>&1 &
        sleep 6
        import -window root "$2"
        wineserver -k' _ "$exe" "$shot"
    echo "No display: the form ran under Xvfb; screenshot saved to $shot"
fi
