"""Benchmark: a line that grows, stations of four slots sharing one
PostgreSQL server (run beside scripts/with-postgres.sh's). Every slot is
plugged with a new virtual adapter at full speed as soon as its last one is
unplugged, each with an address of its own. For 1, 8, 16 and 50 stations
it prints the results a second, and the ledger's share of a slot's cycle
(its number, its name and its row, as the station times them), median and
99th percentile; then checks on the server that every result has its row,
and no number or name went to two addresses.
  python3 line_on_server.py [--stations 1,8,16,50] [--slots 4] [--seconds S]"""

import argparse
import json
import os
import queue
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

from kestrune_e2e import paths

SERVER = os.environ.get("KESTRUNE_TEST_PG_URI", "")
READY = "kestrune-adapter: ready on "


def psql(uri, *sql):
    command = ["psql", "-qAt", uri, "-v", "ON_ERROR_STOP=1"]
    for one in sql:
        command += ["-c", one]
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * len(ordered)))] if ordered else 0


class Station:
    """One kestrune-cli station watching a folder of its own, its JSON
    results sorted by slot."""

    def __init__(self, work, name, uri, slots):
        self.work = work
        self.name = name
        self.slots_dir = work / "slots"
        self.slots_dir.mkdir(parents=True)
        self.results = {f"S{slot}": queue.Queue() for slot in range(1, slots + 1)}
        self.all = []
        profile = work / "profile.toml"
        profile.write_text(f'name = "{name}-{{seq:06}}"\n')
        environment = {**os.environ, "XDG_STATE_HOME": str(work / "state")}
        self.errors = open(work / "station-errors.txt", "w")
        self.process = subprocess.Popen(
            [str(paths.CLI), "station", "--from", str(profile), "--watch", str(self.slots_dir),
             "--json", "--station", name, "--ledger", uri],
            stdout=subprocess.PIPE, stderr=self.errors, stdin=subprocess.DEVNULL, text=True,
            env=environment)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        with open(self.work / "events.jsonl", "w") as kept:
            for line in self.process.stdout:
                kept.write(line)
                self._take(json.loads(line))

    def _take(self, event):
        if event.get("event") == "result":
            event["at"] = time.monotonic()
            self.all.append(event)
            self.results[event["slot"]].put(event)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=10)
        self.errors.close()


def plug_loop(station, slot, first_lap, stop, failures):
    """Plugs the slot with one new adapter after another until told."""
    workdir = station.work / "adapters" / slot
    (workdir / "store").mkdir(parents=True)
    lap = first_lap
    # 4,096 addresses a slot, all within the 24 bits of a LAP.
    while not stop.is_set() and lap < first_lap + 4096:
        (workdir / "store" / "implementation.psr").write_text(
            f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n")
        lap += 1
        adapter = subprocess.Popen(
            [str(paths.ADAPTER), "--store-dir", str(workdir / "store"), "--link",
             str(station.slots_dir / slot), "--no-pace", "--mode", "data"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True)
        try:
            line = adapter.stdout.readline()
            if READY not in line:
                failures.append(f"{station.name}/{slot}: the adapter said {line!r}")
                return
            # The adapter plugged stays until its result, also once told to stop.
            deadline = time.monotonic() + 60
            while True:
                try:
                    station.results[slot].get(timeout=0.5)
                    break
                except queue.Empty:
                    if station.process.poll() is not None:
                        failures.append(f"{station.name}: the station ended")
                        return
                    if time.monotonic() > deadline:
                        failures.append(f"{station.name}/{slot}: no result within 60 s")
                        return
        finally:
            adapter.terminate()
            adapter.wait(timeout=30)


def run_line(work, admin, stations, slots, seconds):
    database = f"line_{stations}x{slots}"
    psql(f"{admin}/postgres", f"DROP DATABASE IF EXISTS {database}", f"CREATE DATABASE {database}")
    uri = f"{admin}/{database}"
    shutil.rmtree(work, ignore_errors=True)
    line = [Station(work / f"station-{i}", f"L{i}", uri, slots) for i in range(stations)]
    stop = threading.Event()
    failures = []
    loops = [threading.Thread(target=plug_loop,
                              args=(station, f"S{slot}", (i * slots + slot) << 12, stop,
                                    failures))
             for i, station in enumerate(line) for slot in range(1, slots + 1)]
    for loop in loops:
        loop.start()
    warm = 3.0
    time.sleep(warm)
    start = time.monotonic()
    time.sleep(seconds)
    end = time.monotonic()
    stop.set()
    for loop in loops:
        loop.join(timeout=60)
    for station in line:
        station.stop()
    results = [r for station in line for r in station.all]
    timed = [r for r in results if start <= r["at"] < end]
    if failures:
        sys.exit("line_on_server: " + "; ".join(failures[:3]))
    bad = [r for r in results if r["result"] != "ok"]
    if bad:
        sys.exit(f"line_on_server: {len(bad)} results not ok, the first: {bad[0]}")

    # What the server holds against what the stations said.
    rows, row_addresses = map(int, psql(
        uri, "SELECT count(*), count(DISTINCT address) FROM results").split("|"))
    numbers, distinct_numbers, numbered = map(int, psql(
        uri, "SELECT count(*), count(DISTINCT seq), count(DISTINCT address) FROM sequences")
        .split("|"))
    names, named = map(int, psql(
        uri, "SELECT count(*), count(DISTINCT address) FROM names").split("|"))
    mismatched = int(psql(uri, "SELECT count(*) FROM results r JOIN sequences s USING (address)"
                               " WHERE r.seq <> s.seq"))
    addresses = {r["address"] for r in results}
    checks = {
        "a row for every result": rows == len(results),
        "every address once": row_addresses == len(addresses) == len(results),
        "no number twice": numbers == distinct_numbers == numbered == len(addresses),
        "a name for each address": names == named == len(addresses),
        "rows carry their address's number": mismatched == 0,
    }
    wrong = [what for what, good in checks.items() if not good]
    if wrong:
        sys.exit(f"line_on_server: {stations} x {slots}: not so: {', '.join(wrong)} "
                 f"(results {len(results)}, rows {rows}, numbers {numbers}/{distinct_numbers}, "
                 f"names {names})")
    ledger_ms = [r["ledger-seconds"] * 1000 for r in timed]
    shares = [r["ledger-seconds"] / r["seconds"] for r in timed if r["seconds"] > 0]
    return {
        "adapters": len(results),
        "per_second": len(timed) / (end - start),
        "cycle_ms": statistics.median(r["seconds"] * 1000 for r in timed),
        "ledger_p50": percentile(ledger_ms, 0.5),
        "ledger_p99": percentile(ledger_ms, 0.99),
        "share_p50": percentile(shares, 0.5),
        "share_p99": percentile(shares, 0.99),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stations", default="1,8,16,50")
    parser.add_argument("--slots", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    if not SERVER:
        sys.exit("line_on_server: no server: run under scripts/with-postgres.sh")
    admin = SERVER.rsplit("/", 1)[0]
    work = paths.WORK / "line-on-server"
    print(f"stations of {options.slots} slots on one PostgreSQL server, new virtual adapters at"
          f" full speed, {options.seconds:.0f} s counted after 3 s:")
    print(f"  {'stations x slots':>16} {'adapters':>9} {'results/s':>10} {'cycle p50':>10}"
          f" {'ledger p50 / p99':>18} {'share p50 / p99':>16}")
    for stations in (int(n) for n in options.stations.split(",")):
        got = run_line(work / f"{stations}x{options.slots}", admin, stations, options.slots,
                       options.seconds)
        print(f"  {f'{stations} x {options.slots}':>16} {got['adapters']:>9} "
              f"{got['per_second']:>10.1f} {got['cycle_ms']:>7.0f} ms "
              f"{got['ledger_p50']:>7.1f} / {got['ledger_p99']:>5.1f} ms "
              f"{got['share_p50']:>7.1%} / {got['share_p99']:>5.1%}")
    print("  checked on the server: a row for every result, no number or name to two addresses")


if __name__ == "__main__":
    main()
