#!/usr/bin/env bash
# Benchmark (run by scripts/bench.sh): one slot's cycle of kestrune-cli.exe
# station under Wine beside kestrune-cli station on Linux, on one paced
# virtual adapter, against the 1.15 target. Builds the Windows station and
# kestrune-port-plug.exe with the windows preset, then runs
# kestrune-station-wine-bench in a Wine prefix of its own.
#   scripts/bench-station-wine.sh BUILD WORK [--runs N]
# KESTRUNE_BENCH_WINDOWS_BUILD chooses the Windows build (default build/windows);
# with KESTRUNE_BENCH_PREBUILT=1 nothing is built, as in scripts/bench.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2/station-wine
shift 2
windows=${KESTRUNE_BENCH_WINDOWS_BUILD:-$top/build/windows}

rm -rf "$work"
mkdir -p "$work"
# The builds' output only when one fails.
build_log="$work/build-output.txt"
if [ "${KESTRUNE_BENCH_PREBUILT:-}" != 1 ]; then
    if ! {
        cmake --build "$build" -j2 --target kestrune-adapter kestrune-cli kestrune-station-wine-bench &&
            cmake --preset windows -B "$windows" &&
            cmake --build "$windows" -j2 --target kestrune-cli kestrune-port-plug
    } >"$build_log" 2>&1; then
        cat "$build_log" >&2
        exit 1
    fi
fi
adapter_pid=""
cleanup() {
    [ -z "$adapter_pid" ] || kill "$adapter_pid" 2>/dev/null || true
    [ -z "$adapter_pid" ] || wait "$adapter_pid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM
"$build/adapter/kestrune-adapter" --store-dir "$work/store" --link "$work/adapter.pty" \
    --mode data --pace >"$work/adapter-output.txt" 2>&1 &
adapter_pid=$!
for _ in $(seq 100); do
    grep -q "ready on" "$work/adapter-output.txt" 2>/dev/null && break
    kill -0 "$adapter_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "ready on" "$work/adapter-output.txt" || {
    cat "$work/adapter-output.txt" >&2
    exit 1
}

"$top/scripts/with-wine.sh" --prefix "$top/build/bench-wineprefix" -- \
    "$build/bench/wine/kestrune-station-wine-bench" --cli "$build/cli/kestrune-cli" \
    --exe "$windows/cli/kestrune-cli.exe" --plug "$windows/bench/wine/kestrune-port-plug.exe" \
    --work "$work" --port "$work/adapter.pty" "$@"
