#!/usr/bin/env bash
# Runs a command with a private Wine prefix and, unless a display is given
# with --display, a private Xvfb server. Both are stopped at the end,
# whatever the command's outcome.
#   scripts/with-wine.sh [--prefix DIR] [--display] -- command...
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
prefix="$top/build/wineprefix"
use_display=0
while [ $# -gt 0 ]; do
    case "$1" in
        --prefix) prefix=$2; shift 2 ;;
        --display) use_display=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--prefix DIR] [--display] -- command..." >&2; exit 2; }

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

xvfb_pid=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" >/dev/null 2>&1 || true
}
trap cleanup EXIT INT TERM

if [ "$use_display" -eq 0 ] || [ -z "${DISPLAY:-}" ]; then
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r display_number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$display_number"
fi

# Output to files, never through our pipes: Wine's helper processes inherit
# the first program's descriptors and would hold them open.
mkdir -p "$prefix"
if [ ! -f "$prefix/.kestrune-ready" ]; then
    wineboot -i >"$prefix/../wineboot.log" 2>&1 </dev/null || true
    wineserver -w
    touch "$prefix/.kestrune-ready"
fi
# On every start: a prefix made before the font settings changed gets them.
"$top/scripts/wine-fonts.sh"
wineserver -p >/dev/null 2>&1 </dev/null
# Under our own Xvfb no window manager runs: unmanaged windows draw their own
# caption and do not wait for one on every show and hide. This first program
# also starts Wine's services, which keep its descriptors, so a caller reading
# the command's output (ctest) is not held open by them.
managed=Y
[ -z "$xvfb_pid" ] || managed=N
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$managed" /f \
    >/dev/null 2>&1 </dev/null || true

set +e
"$@"
rc=$?
set -e
exit $rc
