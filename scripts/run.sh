#!/usr/bin/env bash
# Builds Kestrune and runs it under Wine against the virtual adapter on COM1,
# through the launcher (launcher/kestrune-gui --virtual).
# With DISPLAY set the form opens on that display; without one it runs
# headless under Xvfb: Read is pressed, the values the form shows are
# printed and a screenshot is saved as build/kestrune-form.png.
# The launcher keeps its Wine prefix and the adapter's stores in
# build/run-data, so writes persist. After the form, kestrune-cli reads the
# same virtual adapter and the script says where the program is.
# KESTRUNE_HOST_BUILD and KESTRUNE_WINDOWS_BUILD choose the build directories.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
export KESTRUNE_HOST_BUILD=${KESTRUNE_HOST_BUILD:-$top/build/host}
export KESTRUNE_WINDOWS_BUILD=${KESTRUNE_WINDOWS_BUILD:-$top/build/windows}

scripts/setup.sh
cmake --preset host -B "$KESTRUNE_HOST_BUILD" >/dev/null
cmake --build "$KESTRUNE_HOST_BUILD" -j2 --target kestrune-adapter kestrune-cli
cmake --preset windows -B "$KESTRUNE_WINDOWS_BUILD" >/dev/null
cmake --build "$KESTRUNE_WINDOWS_BUILD" -j2 --target Kestrune TestEngine KestruneDriver

export XDG_DATA_HOME="$top/build/run-data"
export XDG_STATE_HOME="$top/build/run-data/state"
launcher="$top/launcher/kestrune-gui"
logs="$top/build/run-logs"
mkdir -p "$logs"

# kestrune-cli's read of the adapter the form used: its stores, a fresh pty.
show_cli_read() {
    local cli="$KESTRUNE_HOST_BUILD/cli/kestrune-cli" link="$logs/cli-com" adapter status
    echo
    echo "kestrune-cli read of the same virtual adapter:"
    "$KESTRUNE_HOST_BUILD/adapter/kestrune-adapter" --store-dir "$XDG_DATA_HOME/kestrune/virtual-adapter" \
        --link "$link" --mode data >"$logs/cli-adapter.txt" 2>&1 &
    adapter=$!
    until grep -q "ready on" "$logs/cli-adapter.txt"; do
        kill -0 $adapter 2>/dev/null || { cat "$logs/cli-adapter.txt" >&2; return 1; }
        sleep 0.1
    done
    "$cli" -p "$link" read
    status=$?
    kill $adapter
    wait $adapter || true
    echo
    echo "kestrune-cli is $cli (kestrune-cli --help lists every command)"
    return $status
}

if [ -n "${DISPLAY:-}" ]; then
    set +e
    "$launcher" --virtual
    status=$?
    set -e
    show_cli_read || status=1
    exit $status
fi

driver="$KESTRUNE_WINDOWS_BUILD/tests/windows/driver/driver/KestruneDriver.exe"
shot="$top/build/kestrune-form.png"
rm -f "$shot"
set +e
# The launcher restarts Wine's server before the form starts and prints the
# mapping then: the driver starts after that.
scripts/with-wine.sh --prefix "$XDG_DATA_HOME/kestrune/wine" -- bash -c '
    "$1" --virtual >"$2/launcher.txt" 2>&1 &
    launcher=$!
    until grep -q "^COM1 -> " "$2/launcher.txt"; do
        kill -0 $launcher 2>/dev/null || { cat "$2/launcher.txt" >&2; exit 1; }
        sleep 0.1
    done
    cat "$2/launcher.txt"
    wine "$3" --timeout 60 wait-form press 1008 dump >"$2/driver.txt" 2>&1 </dev/null
    status=$?
    import -window root "$4"
    wine "$3" --timeout 20 close >/dev/null 2>&1 </dev/null
    wait $launcher || status=1
    exit $status' _ "$launcher" "$logs" "$driver" "$shot"
status=$?
set -e
python3 tests/e2e/show_form.py "$logs/driver.txt" || status=1
[ -f "$shot" ] && echo "No display: the form ran under Xvfb; screenshot saved to $shot"
show_cli_read || status=1
exit $status
