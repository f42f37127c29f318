#!/usr/bin/env bash
# Benchmark: the form's open, Read, Write and Default on a line paced at
# 9600 bit/s against the virtual adapter. Prints bytes each way, wire time,
# measured time, their ratio, pure acknowledgements and retransmissions
# against their targets; then kestrune-cli on the same line, on one adapter
# and on eight at once; then the station's slot cycle, one slot and eight
# at once; then the station's cycle, `read` and a two-setting `write` behind
# USB bridges of 0, 2 and 16 ms latency, with where the cycle's time goes;
# then the proof over the air's share of a cycle at the slots' speeds;
# then `ledger list --address` on 100,000 rows; then
# the station's cycle with the ledger on a PostgreSQL server against the
# SQLite file, and `ledger list --address` on the server, 1 to 50
# stations' ledger traffic on one server, and 1 to 50 stations of four
# slots with virtual adapters on one server; then the
# operator's page's latency in chromium, and what a client with the token
# gets from the page while clients without it try to exhaust the station. Exits non-zero, with no table,
# when a call fails.
#   scripts/bench.sh [--runs N] [--only NAME[,NAME...]]
# --only runs just those of: form, cli, station, station-wine, bridge, proof, ledger,
# ledger-server, page (default all), so that two builds can be run in turn under one load.
# KESTRUNE_BENCH_BUILD chooses the build directory (default build/host-release);
# KESTRUNE_BENCH_PREBUILT=1 runs the programs found there without building them
# (a copy of an earlier build's programs, for a figure before a change).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=${KESTRUNE_BENCH_BUILD:-$top/build/host-release}

only=""
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --only)
            [ $# -ge 2 ] || { echo "bench.sh: --only needs a list" >&2; exit 2; }
            only=",$2,"
            shift 2
            ;;
        *)
            args+=("$1")
            shift
            ;;
    esac
done
set -- ${args[@]+"${args[@]}"}
# wanted NAME: the run includes NAME.
wanted() { [ -z "$only" ] || [[ $only == *",$1,"* ]]; }

if [ "${KESTRUNE_BENCH_PREBUILT:-}" != 1 ]; then
    scripts/setup.sh
    cmake --preset host-release -B "$build" >/dev/null
    cmake --build "$build" -j2 --target kestrune-adapter kestrune-bench kestrune-cli \
        kestrune-cli-bench kestrune-station-bench kestrune-bridge-bench kestrune-ledger-bench \
        kestrune-ledger-server-bench
fi

work="$build/bench-run"
rm -rf "$work"
mkdir -p "$work"
adapter_pids=()
cleanup() {
    for pid in ${adapter_pids[@]+"${adapter_pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
    for pid in ${adapter_pids[@]+"${adapter_pids[@]}"}; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM
# start_adapter DIR [OPTION...]: a paced adapter on DIR/adapter.pty.
start_adapter() {
    local dir=$1
    shift
    mkdir -p "$dir"
    "$build/adapter/kestrune-adapter" --store-dir "$dir/store" --link "$dir/adapter.pty" \
        --mode data --pace "$@" >"$dir/output.txt" 2>&1 &
    adapter_pids+=($!)
}
# wait_ready DIR...: each adapter started there answers, or its output is shown.
wait_ready() {
    local dir
    for dir in "$@"; do
        for _ in $(seq 100); do
            grep -q "ready on" "$dir/output.txt" 2>/dev/null && break
            sleep 0.1
        done
        grep -q "ready on" "$dir/output.txt" || { cat "$dir/output.txt" >&2; exit 1; }
    done
}

if wanted form; then
    start_adapter "$work/form-adapter"
    wait_ready "$work/form-adapter"
    if ! "$build/bench/kestrune-bench" --port "$work/form-adapter/adapter.pty" "$@"; then
        echo "bench.sh: the benchmark failed (adapter output: $work/form-adapter/output.txt)" >&2
        exit 1
    fi
fi

# kestrune-cli: eight adapters of their own, paced as the first.
if wanted cli; then
    cli_ports=()
    for i in $(seq 8); do
        start_adapter "$work/cli-adapter-$i"
        cli_ports+=(--port "$work/cli-adapter-$i/adapter.pty")
    done
    wait_ready "$work"/cli-adapter-*
    echo
    if ! "$build/bench/kestrune-cli-bench" --cli "$build/cli/kestrune-cli" --work "$work" \
        "${cli_ports[@]}" "$@"; then
        echo "bench.sh: the command-line benchmark failed (adapter outputs: $work/cli-adapter-*)" >&2
        exit 1
    fi
fi

# The station: one slot's cycle on an adapter of its own, then eight slots
# at once on eight more, each plugged as a link in a watched directory.
if wanted station; then
    station_ports=()
    for i in $(seq 0 8); do
        start_adapter "$work/station-adapter-$i"
        station_ports+=(--port "$work/station-adapter-$i/adapter.pty")
    done
    wait_ready "$work"/station-adapter-*
    if ! "$build/bench/kestrune-station-bench" --cli "$build/cli/kestrune-cli" --work "$work" \
        "${station_ports[@]}" "$@"; then
        echo "bench.sh: the station benchmark failed (see $work/station-bench-output.txt)" >&2
        exit 1
    fi
fi

# The station under Wine beside Linux: one slot on an adapter of its own.
if wanted station-wine; then
    echo
    if ! scripts/bench-station-wine.sh "$build" "$work" "$@"; then
        echo "bench.sh: the Wine station benchmark failed (see $work/station-wine)" >&2
        exit 1
    fi
fi

# Behind USB bridges: an adapter for each latency timer (0: no bridge).
if wanted bridge; then
    bridge_args=()
    for ms in 0 2 16; do
        start_adapter "$work/bridge-adapter-$ms" --usb-latency "$ms"
        bridge_args+=(--port "$work/bridge-adapter-$ms/adapter.pty" --usb-latency "$ms")
    done
    wait_ready "$work"/bridge-adapter-*
    if ! "$build/bench/kestrune-bridge-bench" --cli "$build/cli/kestrune-cli" --work "$work" \
        "${bridge_args[@]}" "$@"; then
        echo "bench.sh: the bridge benchmark failed (see $work/bridge-bench-output.txt)" >&2
        exit 1
    fi
fi

# The proof over the air: a unit and a golden adapter of their own on one air.
if wanted proof; then
    echo
    if ! (cd tests/e2e && KESTRUNE_HOST_BUILD="$build" KESTRUNE_E2E_WORK="$work" \
        timeout 600 python3 proof_share.py "$@"); then
        echo "bench.sh: the proof benchmark failed (its files: $work/proof-share)" >&2
        exit 1
    fi
fi

# The ledger: `ledger list --address` on 100,000 rows (no adapter needed).
if wanted ledger; then
    echo
    if ! "$build/bench/kestrune-ledger-bench" --cli "$build/cli/kestrune-cli" --work "$work"; then
        echo "bench.sh: the ledger benchmark failed" >&2
        exit 1
    fi
fi

# The ledger on a PostgreSQL server of its own, against the SQLite file.
if wanted ledger-server; then
    echo
    if ! scripts/with-postgres.sh -- scripts/bench-ledger-server.sh "$build" "$work"; then
        echo "bench.sh: the ledger server benchmark failed (outputs: $work/ledger-server)" >&2
        exit 1
    fi
    echo
    if ! scripts/with-postgres.sh -- sh -c '"$1" --uri "$KESTRUNE_TEST_PG_URI" --work "$2"' \
        - "$build/bench/kestrune-ledger-server-bench" "$work/ledger-stations"; then
        echo "bench.sh: the stations' ledger benchmark failed" >&2
        exit 1
    fi
    echo
    if ! (cd tests/e2e && KESTRUNE_HOST_BUILD="$build" KESTRUNE_E2E_WORK="$work" \
        timeout 900 ../../scripts/with-postgres.sh -- python3 line_on_server.py); then
        echo "bench.sh: the line's benchmark failed (its files: $work/line-on-server)" >&2
        exit 1
    fi
fi

# The operator's page: a slot's change in the station to the page's DOM.
if wanted page; then
    echo
    tests/browser/install.sh
    if ! (cd tests/e2e && KESTRUNE_HOST_BUILD="$build" KESTRUNE_E2E_WORK="$work" \
        timeout 600 python3 page_latency.py "$@"); then
        echo "bench.sh: the page benchmark failed (its files: $work/page-latency)" >&2
        exit 1
    fi
    if ! (cd tests/e2e && KESTRUNE_HOST_BUILD="$build" KESTRUNE_E2E_WORK="$work" \
        timeout 300 python3 page_hostile.py "$@"); then
        echo "bench.sh: the hostile clients' benchmark failed (its files: $work/page)" >&2
        exit 1
    fi
fi
