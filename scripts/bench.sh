#!/usr/bin/env bash
# Benchmark: the form's open, Read, Write and Default on a line paced at
# 9600 bit/s against the virtual adapter. Prints bytes each way, wire time,
# measured time, their ratio, pure acknowledgements and retransmissions
# against their targets; exits non-zero, with no table, when a library call
# fails.
#   scripts/bench.sh [--runs N]
# KESTRUNE_BENCH_BUILD chooses the build directory (default build/host-release).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${KESTRUNE_BENCH_BUILD:-$top/build/host-release}

scripts/setup.sh
cmake --preset host-release -B "$build" >/dev/null
cmake --build "$build" -j2 --target kestrune-adapter kestrune-bench

work="$build/bench-run"
rm -rf "$work"
mkdir -p "$work"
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
    kill -0 "$adapter_pid" 2>/dev/null || { cat "$work/adapter-output.txt" >&2; exit 1; }
    sleep 0.1
done
grep -q "ready on" "$work/adapter-output.txt" || { echo "kestrune-adapter did not start" >&2; exit 1; }

if ! "$build/bench/kestrune-bench" --port "$work/adapter.pty" "$@"; then
    echo "bench.sh: the benchmark failed (adapter output: $work/adapter-output.txt)" >&2
    exit 1
fi
