"""Benchmark: the operator's page under clients without the token (a flood
of header lines, 64 slow clients, a 300 MB chunked body, a 10 MB URL and
2,000 idle connections, from a loopback address of their own) while a
client with the token reads /api/state for 20 s. Prints the answers it got
(count, 95th percentile), the requests that failed, and the station's
peak resident memory, against their targets.
  python3 page_hostile.py [--seconds N]"""

import argparse
import shutil
import statistics
import sys

import test_page
from kestrune_e2e import paths
from kestrune_e2e.hostile import HostileLoad, MemoryWatch, read_state


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20)
    args, _ = parser.parse_known_args()  # bench.sh's other options are not ours
    case = test_page.PageSecurityTest("run")
    shutil.rmtree(paths.WORK / "page" / "page-hostile", ignore_errors=True)
    case.id = lambda: "page-hostile.run"
    try:
        test_page.PageCase.setUp(case)
        station = case.start_station("--http-token-file", case.token_file())
        port = int(station.url.rsplit(":", 1)[1].strip("/"))
        memory = MemoryWatch(station.process.pid).start()
        before = memory.peak
        load = HostileLoad(port).start()
        try:
            times, failed = read_state(station.url, case.TOKEN, seconds=args.seconds)
        finally:
            load.stop()
        peak = memory.stop()
        alive = station.process.poll() is None
        p95 = statistics.quantiles(times, n=20)[-1] if len(times) >= 2 else float("inf")
        peak_mb = peak / 1024
        print(f"page under hostile clients for {args.seconds:.0f} s: {len(times)} answers, "
              f"95th percentile {p95 * 1000:.0f} ms, {failed} failed; station memory "
              f"{before / 1024:.1f} MB before, peak {peak_mb:.1f} MB"
              f"{'' if alive else ', station ended'} "
              f"(targets: p95 <= 1000 ms, at most 2 failed, peak < 96 MB) "
              f"{'ok' if alive and p95 <= 1 and failed <= 2 and peak_mb < 96 else 'OVER'}")
        return 0
    finally:
        case.cleanup()


if __name__ == "__main__":
    sys.exit(main())
