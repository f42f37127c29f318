"""Benchmark: from a slot's change of state in the station to the page's
DOM showing it, in Debian's chromium, over at least 50 changes. The change's
moment is when its --json line reaches this script (the station tells its
listeners one after the other: the page's first); the DOM's, Date.now() in
the page when the tile's attribute changed. Prints median and worst.
  python3 page_latency.py [--changes N]"""

import argparse
import shutil
import statistics
import sys
import time

import test_page
from kestrune_e2e import paths
from kestrune_e2e.browser import Browser

RECORDER = """(() => {
  window.changes = [];
  new MutationObserver((records) => {
    const now = Date.now();
    const last = new Map();
    for (const r of records) last.set(r.target, r);
    const byTarget = new Map();
    for (const r of records) {
      if (!byTarget.has(r.target)) byTarget.set(r.target, []);
      byTarget.get(r.target).push(r);
    }
    for (const [target, list] of byTarget) {
      const values = list.slice(1).map((r) => r.oldValue).concat([target.dataset.progress]);
      for (const value of values) window.changes.push([target.dataset.slot, value, now]);
    }
  }).observe(document.getElementById('slots'),
             {subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['data-progress']});
})()"""


def key(event):
    # In unplug the tile shows the result instead.
    if event.get("event") != "state" or event["state"] == "unplug":
        return None
    return f"{event['state']} {event['done']}/{event['total']}"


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
        while sum(1 for _, e in station.events
                  if e.get("event") == "state" and e["state"] != "unplug") < args.changes:
            slot = f"S{cycle % 2}"
            adapter = case.plug(slot, pace=True)
            case.wait_tile(slot, "ok")
            adapter.stop()
            case.wait_tile(slot, "waiting")
            cycle += 1
        dom = case.browser.eval("window.changes")
        latencies = []
        used = set()
        for arrived, event in station.events:
            if key(event) is None:
                continue
            for index, (slot, value, shown) in enumerate(dom):
                if index not in used and slot == event["slot"] and value.endswith(key(event)) \
                        and shown >= arrived * 1000 - 50:
                    used.add(index)
                    latencies.append(shown - arrived * 1000)
                    break
        if len(latencies) < args.changes:
            print(f"page_latency: only {len(latencies)} of {args.changes} changes seen on the page",
                  file=sys.stderr)
            return 1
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
