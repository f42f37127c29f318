"""Benchmark: from a slot's change of state in the station to the page's
DOM showing it, in Debian's chromium, over at least 50 changes. The change's
moment is when the station told the page server (its listeners are called
as the change happens), which the server sends as the event's id in ms;
the DOM's, Date.now() in the page when the tile's attribute changed. Both
are this machine's clock. Prints median and worst.
  python3 page_latency.py [--changes N]"""

import argparse
import shutil
import statistics
import sys

import test_page
from kestrune_e2e import paths
from kestrune_e2e.browser import Browser

# Every value a tile's data-change took ("STATE DONE/TOTAL@SENT") and when.
RECORDER = """(() => {
  window.changes = [];
  new MutationObserver((records) => {
    const now = Date.now();
    const byTarget = new Map();
    for (const r of records) {
      if (!byTarget.has(r.target)) byTarget.set(r.target, []);
      byTarget.get(r.target).push(r);
    }
    for (const [target, list] of byTarget) {
      const values = list.slice(1).map((r) => r.oldValue).concat([target.dataset.change]);
      for (const value of values) window.changes.push([value, now]);
    }
  }).observe(document.getElementById('slots'),
             {subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['data-change']});
})()"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--changes", type=int, default=50)
    args, _ = parser.parse_known_args()  # bench.sh's other options are not ours
    case = test_page.PageTest("run")
    case.browser = Browser()
    work = paths.WORK / "page-latency"
    shutil.rmtree(work, ignore_errors=True)
    case.id = lambda: "page-latency.run"
    try:
        test_page.PageCase.setUp(case)
        station = case.start_station()
        case.browser.open(station.url)
        case.browser.wait("document.getElementById('connection').dataset.state === 'live'")
        case.browser.eval(RECORDER)
        cycle = 0
        latencies = []
        while len(latencies) < args.changes:
            slot = f"S{cycle % 2}"
            adapter = case.plug(slot, pace=True)
            case.wait_tile(slot, "ok")
            adapter.stop()
            case.wait_tile(slot, "waiting")
            cycle += 1
            dom = case.browser.eval("window.changes")
            latencies = [shown - int(value.rsplit("@", 1)[1]) for value, shown in dom
                         if value and value.rsplit("@", 1)[1]]
        worst = max(latencies)
        print(f"page latency over {len(latencies)} changes: median {statistics.median(latencies):.1f} ms, "
              f"worst {worst:.1f} ms, best {min(latencies):.1f} ms "
              f"(target: worst <= 200 ms) {'ok' if worst <= 200 else 'OVER'}")
        return 0
    finally:
        case.cleanup()
        case.browser.close()


if __name__ == "__main__":
    sys.exit(main())
