#!/usr/bin/env bash
# Builds Kestrune and runs it under Wine against the virtual adapter on COM1.
# With DISPLAY set the form opens on that display; without one it runs
# headless under Xvfb: Read is pressed, the values the form shows are
# printed and a screenshot is saved as build/kestrune-form.png.
# The adapter keeps its stores in build/run-store, so writes persist.
# KESTRUNE_HOST_BUILD and KESTRUNE_WINDOWS_BUILD choose the build directories.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
host_build=${KESTRUNE_HOST_BUILD:-$top/build/host}
windows_build=${KESTRUNE_WINDOWS_BUILD:-$top/build/windows}

scripts/setup.sh
cmake --preset host -B "$host_build" >/dev/null
cmake --build "$host_build" -j2 --target kestrune-adapter
cmake --preset windows -B "$windows_build" >/dev/null
cmake --build "$windows_build" -j2 --target Kestrune TestEngine KestruneDriver

exe="$windows_build/app/Kestrune.exe"
driver="$windows_build/tests/windows/driver/driver/KestruneDriver.exe"
store="$top/build/run-store"
link="$top/build/run-com1.pty"
logs="$top/build/run-logs"
mkdir -p "$store" "$logs"

adapter_pid=""
cleanup() {
    [ -z "$adapter_pid" ] || kill "$adapter_pid" 2>/dev/null || true
    [ -z "$adapter_pid" ] || wait "$adapter_pid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

"$host_build/adapter/kestrune-adapter" --store-dir "$store" --link "$link" --mode data \
    >"$logs/adapter.txt" 2>&1 &
adapter_pid=$!
for _ in $(seq 100); do
    grep -q "ready on" "$logs/adapter.txt" && break
    kill -0 "$adapter_pid" 2>/dev/null || { cat "$logs/adapter.txt" >&2; exit 1; }
    sleep 0.1
done
grep -q "ready on" "$logs/adapter.txt" || { echo "kestrune-adapter did not start" >&2; exit 1; }
echo "Virtual adapter on COM1 ($(sed -n 's/.*ready on \([^ ]*\).*/\1/p' "$logs/adapter.txt")), stores in $store"

# COM1 of the Wine prefix leads to the adapter; Wine reads the mapping when
# its server starts.
map_com1='
    wine reg add "HKLM\Software\Wine\Ports" /v COM1 /t REG_SZ /d "$1" /f >/dev/null 2>&1 </dev/null
    wineserver -k; wineserver -w
    wineserver -p >/dev/null 2>&1 </dev/null'

if [ -n "${DISPLAY:-}" ]; then
    scripts/with-wine.sh --display -- bash -c "$map_com1"'
        wine "$2" >"$3/kestrune.txt" 2>&1 </dev/null' _ "$link" "$exe" "$logs"
    exit 0
fi

shot="$top/build/kestrune-form.png"
rm -f "$shot"
set +e
scripts/with-wine.sh -- bash -c "$map_com1"'
    wine "$2" >"$3/kestrune.txt" 2>&1 </dev/null &
    wine "$4" --timeout 60 wait-form press 1008 dump >"$3/driver.txt" 2>&1 </dev/null
    status=$?
    import -window root "$5"
    wine "$4" --timeout 20 close >/dev/null 2>&1 </dev/null
    wait
    exit $status' _ "$link" "$exe" "$logs" "$driver" "$shot"
status=$?
set -e
python3 tests/e2e/show_form.py "$logs/driver.txt" || status=1
[ -f "$shot" ] && echo "No display: the form ran under Xvfb; screenshot saved to $shot"
exit $status
