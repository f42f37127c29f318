#!/usr/bin/env bash
# Benchmark (run by scripts/bench.sh beside a server of its own from
# scripts/with-postgres.sh): kestrune-cli station, eight paced adapters at
# once, with the ledger in an SQLite file and then on the PostgreSQL
# server (each slot's cycle, and what the server adds to it against the 5 %
# target); then `ledger list --address` on 100,000 rows on the server.
#   scripts/bench-ledger-server.sh BUILD WORK
set -euo pipefail
build=$1
work=$2/ledger-server
cli=$build/cli/kestrune-cli
[ -n "${KESTRUNE_TEST_PG_URI:-}" ] || { echo "bench-ledger-server.sh: no server" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
admin=${KESTRUNE_TEST_PG_URI%/*}
psql -q "$admin/postgres" -c "CREATE DATABASE bench" >/dev/null
uri="$admin/bench"
export XDG_STATE_HOME="$work/state"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM
ports=()
for i in $(seq 8); do
    dir="$work/adapter-$i"
    mkdir -p "$dir/store"
    # Each its own address, as eight real adapters.
    printf '&0001 = 0000 %04x 005b 0002\n' $((0x700 + i)) >"$dir/store/implementation.psr"
    "$build/adapter/kestrune-adapter" --store-dir "$dir/store" --link "$dir/adapter.pty" \
        --mode data --pace >"$dir/output.txt" 2>&1 &
    pids+=($!)
    ports+=(-p "$dir/adapter.pty")
done
for i in $(seq 8); do
    for _ in $(seq 100); do
        grep -q "ready on" "$work/adapter-$i/output.txt" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "ready on" "$work/adapter-$i/output.txt" || { cat "$work/adapter-$i/output.txt" >&2; exit 1; }
done

# One run of eight cycles; prints the slots' seconds, one a line.
run_station() {
    local ledger=$1 name=$2
    printf 'name = "%s-{seq:04}"\n' "$name" >"$work/profile-$name.toml"
    "$cli" "${ports[@]}" station --from "$work/profile-$name.toml" --ledger "$ledger" \
        --count 8 --json --station bench >"$work/station-$name.json" 2>"$work/station-$name.err" ||
        { cat "$work/station-$name.err" >&2; return 1; }
    python3 - "$work/station-$name.json" <<'PY'
import json, sys
results = [e for e in map(json.loads, open(sys.argv[1])) if e["event"] == "result"]
bad = [r for r in results if r["result"] != "ok"]
if len(results) != 8 or bad:
    sys.exit(f"station: {len(results)} results, not ok: {bad}")
for r in results:
    print(r["seconds"])
PY
}
# The same write each time (a name of the same length), after one run
# that is not counted: the adapters' first cycles are slower.
run_station "$work/warm-up.sqlite3" W >/dev/null
run_station "$work/ledger.sqlite3" A >"$work/sqlite.txt"
run_station "$uri" B >"$work/server.txt"
run_station "$work/ledger.sqlite3" C >>"$work/sqlite.txt"
run_station "$uri" D >>"$work/server.txt"

# 100,000 rows on the server, a few for each of 40,000 addresses.
"$cli" ledger --ledger "$uri" list >/dev/null
psql -q "$uri" -c "INSERT INTO results (uid, time, station, slot, port, usb_id, usb_serial,
    usb_location, address, firmware, command, profile, profile_sha256, seq, name, result,
    changes, pin_changed, message, backup, seconds)
    SELECT gen_random_uuid(), now() - n * interval '1 minute', 'line-1', 'A' || (n % 8 + 1), '',
        '', '', '', '0002:5B:' || lpad(upper(to_hex(n % 40000)), 6, '0'), '1.07', 'station',
        '/srv/line/pump.toml', repeat('c', 64), n % 40000 + 1, 'Unit-' || (n % 40000 + 1), 'ok',
        '[\"name\", \"baud\"]', false, '', '', 2.5 FROM generate_series(1, 100000) AS n;
    ANALYZE results;" >/dev/null
list_ms=()
for run in $(seq 11); do
    address=$(printf '0002:5B:%06X' $((run * 3571 % 40000)))
    start=$(date +%s%N)
    "$cli" ledger --ledger "$uri" list --address "$address" >/dev/null
    list_ms+=($((($(date +%s%N) - start) / 1000)))
done

python3 - "$work/sqlite.txt" "$work/server.txt" "${list_ms[@]}" <<'PY'
import statistics, sys
sqlite = [float(x) for x in open(sys.argv[1])]
server = [float(x) for x in open(sys.argv[2])]
lists = sorted(int(x) / 1000 for x in sys.argv[3:])
a, b = statistics.median(sqlite), statistics.median(server)
added = (b - a) / a * 100
print("station, eight paced adapters at once, two runs of eight cycles each, medians:")
print(f"  {'slot cycle, ledger in an SQLite file':44} {a:7.2f} s (max {max(sqlite):.2f} s)")
print(f"  {'slot cycle, ledger on the PostgreSQL server':44} {b:7.2f} s (max {max(server):.2f} s)")
print(f"  {'what the server adds to a cycle':44} {added:+6.1f} %  target <= 5 %  "
      f"{'ok' if added <= 5 else 'OVER'}")
print("ledger on the server, 100,000 rows, 40,000 addresses, 11 runs:")
print(f"  {'kestrune-cli ledger list --address (program)':44} {statistics.median(lists):6.1f} ms"
      f" (max {max(lists):.1f} ms)")
PY
