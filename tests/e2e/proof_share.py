"""Benchmark: the proof over the air's share of a station's slot cycle. One
unit and one golden adapter, both paced, talk over one air; the station
writes the unit (at each of the slots' data speeds) and proves it, and the
same unit is written once more without a proof. Prints, as medians, the
cycle with and without the proof, the proof's connection (until the air
carried data) and data, the rest of the proving (the unit's warm reset, the
golden taken and let go), and the share of the cycle the proving takes.
  python3 proof_share.py [--runs N]"""

import argparse
import json
import shutil
import statistics
import sys

from kestrune_e2e import paths
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli
from test_station import address_key

SPEEDS = (9600, 115200)


def one_cycle(work, baud, prove):
    """The station's result of one unit written at baud, proven or not."""
    shutil.rmtree(work, ignore_errors=True)
    adapters = []
    try:
        for name, lap in (("unit", 0x000001), ("golden", 0xF00000)):
            (work / name / "store").mkdir(parents=True)
            (work / name / "store" / "implementation.psr").write_text(address_key(lap))
            adapters.append(Adapter(work / name, work / f"{name}.link", "--pace",
                                    "--air", work / "air").start())
        profile = work / "profile.toml"
        profile.write_text(f'role = "slave"\ndiscoverable = "on"\nbaud = {baud}\n')
        cli = Cli(work / "state")
        proof = ["--prove", adapters[1].link] if prove else []
        result = cli.run("station", "--from", profile, "-p", adapters[0].link, *proof,
                         "--count", "1", "--json", "--ledger", work / "ledger.sqlite3",
                         timeout=120)
        results = [json.loads(line) for line in result.stdout.splitlines()]
        results = [e for e in results if e["event"] == "result"]
        if result.returncode != 0 or len(results) != 1 or results[0]["result"] not in ("ok", "unchanged"):
            sys.exit(f"proof_share: the station failed at {baud}: {result.stdout}{result.stderr}")
        return results[0]
    finally:
        for adapter in adapters:
            adapter.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    runs = parser.parse_args().runs
    work = paths.WORK / "proof-share"
    print(f"Proof over the air: one unit proven by one golden, paced; median of {runs} runs")
    print(f"{'unit baud':>10} {'plain s':>8} {'proven s':>9} {'connect s':>10} {'data s':>7}"
          f" {'golden s':>9} {'share':>6} {'bytes':>6}")
    for baud in SPEEDS:
        plain = statistics.median(one_cycle(work / f"{baud}-{run}-plain", baud, False)["seconds"]
                                  for run in range(runs))
        got = [one_cycle(work / f"{baud}-{run}", baud, True) for run in range(runs)]
        cycle = statistics.median(r["seconds"] for r in got)
        connect = statistics.median(r["proof"]["connect-seconds"] for r in got)
        proof = statistics.median(r["proof"]["seconds"] for r in got)
        proving = cycle - plain
        print(f"{baud:>10} {plain:>8.2f} {cycle:>9.2f} {connect:>10.2f} {proof - connect:>7.2f}"
              f" {proving - proof:>9.2f} {proving / cycle:>6.0%} {got[0]['proof']['bytes']:>6}")


if __name__ == "__main__":
    main()
