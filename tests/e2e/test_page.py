"""The operator's page in Debian's chromium against a real station: real
kestrune-adapter processes on pseudo-terminals, each linked into the
station's watched directory as its slot."""

import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
import unittest
import urllib.error
import urllib.request

from kestrune_e2e import paths
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.browser import Browser
from kestrune_e2e.cli import Cli
from kestrune_e2e.hostile import HostileLoad, MemoryWatch, read_state

PIN = "73914628"
PROFILE = f'name = "Line-7"\npin = "{PIN}"\nparity = "even"\n'
PAGE_LINE = "the operator's page is at "
SCREENSHOT = paths.HOST_BUILD / "page-four-slots.png"

# Installed into the page: every state and progress width each tile showed.
RECORDER = """(() => {
  window.seen = {};
  window.widths = {};
  window.notReloaded = true;
  new MutationObserver(() => {
    for (const tile of document.querySelectorAll('.tile')) {
      const slot = tile.dataset.slot;
      const states = (window.seen[slot] = window.seen[slot] || []);
      if (states[states.length - 1] !== tile.dataset.state) states.push(tile.dataset.state);
      const width = tile.querySelector('.bar > div').style.width;
      const widths = (window.widths[slot] = window.widths[slot] || []);
      if (width && widths[widths.length - 1] !== width) widths.push(width);
    }
  }).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
})()"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tile(slot, what="state"):
    return f"(document.querySelector('.tile[data-slot=\"{slot}\"]') || {{dataset: {{}}}}).dataset.{what}"


class Station:
    """kestrune-cli station with --json: its events read as they come, with
    the time each line arrived; its standard error in a file."""

    def __init__(self, process, err_path):
        self.process = process
        self.err_path = err_path
        self.events = []  # (arrival time, event)
        self.url = None
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            try:
                self.events.append((time.time(), json.loads(line)))
            except ValueError:
                pass

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(timeout=5)
        self.process.stdout.close()


class PageCase(unittest.TestCase):
    """A browser for the class; a station, slots and adapters per test."""

    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.work = paths.WORK / "page" / self.id().rsplit(".", 1)[-1]
        if self.work.exists():
            subprocess.run(["rm", "-rf", str(self.work)], check=True)
        self.slots = self.work / "slots"
        self.slots.mkdir(parents=True)
        self.cli = Cli(self.work / "state")
        self.profile = self.work / "profile.toml"
        self.profile.write_text(PROFILE)
        self.adapters = []
        self.stations = []
        self.addCleanup(self.cleanup)

    def cleanup(self):
        for number, station in enumerate(self.stations):
            station.stop()
            # What each station told, beside its standard error, for a failed test.
            with open(self.work / f"station-{number}.events", "w") as events:
                for arrived, event in station.events:
                    events.write(f"{arrived:.3f} {json.dumps(event)}\n")
        for adapter in self.adapters:
            adapter.stop()

    def start_station(self, *extra, name="line-1", port=0):
        # The cli writes to a pipe: stderr goes to a file the test reads.
        err_path = self.work / f"station-{len(self.stations)}.err"
        err = open(err_path, "w")
        command = [str(self.cli.program), "station", "--json", "--from", str(self.profile),
                   "--watch", str(self.slots), "--station", name,
                   "--http", f"127.0.0.1:{port}", *map(str, extra)]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=err, text=True, env=self.cli.environment())
        err.close()
        station = Station(process, err_path)
        self.stations.append(station)
        deadline = time.monotonic() + 20
        # The whole line: standard error is written in pieces.
        while not re.search(re.escape(PAGE_LINE) + r"\S+\n", err_path.read_text()):
            if process.poll() is not None or time.monotonic() > deadline:
                self.fail(f"the station did not serve its page: {err_path.read_text()}")
            time.sleep(0.02)
        text = err_path.read_text()
        station.url = text[text.index(PAGE_LINE) + len(PAGE_LINE):].split()[0]
        return station

    def plug(self, slot, *options, pace=False):
        """An adapter of its own address, linked as the slot."""
        workdir = self.work / f"adapter-{len(self.adapters)}-{slot}"
        store = workdir / "store" / "implementation.psr"
        store.parent.mkdir(parents=True)
        lap = 0x100000 + len(self.adapters) * 0x111
        store.write_text(f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n")
        adapter = Adapter(workdir, self.slots / slot, "--pace" if pace else "--no-pace", *options)
        self.adapters.append(adapter.start())
        return adapter

    def open_page(self, url):
        self.browser.open(url)
        self.browser.eval(RECORDER)
        self.browser.wait("document.getElementById('connection').dataset.state === 'live'")

    def wait_tile(self, slot, state, timeout=30000):
        return self.browser.wait(f"{tile(slot)} === '{state}'", timeout=timeout)

    def focus_by_tab(self, element_js):
        """Tab until the element has the focus: the keyboard alone reaches it."""
        for _ in range(40):
            if self.browser.eval(f"document.activeElement === {element_js}"):
                return
            self.browser.press("Tab")
        self.fail(f"Tab never reached {element_js}")


class PageTest(PageCase):

    def test_adapters_go_from_waiting_to_working_to_their_result(self):
        station = self.start_station()
        self.open_page(station.url)
        # A first round makes the slots known; unplugged, they wait.
        first = [self.plug("A1"), self.plug("A2")]
        for slot in ("A1", "A2"):
            self.wait_tile(slot, "ok")
            # Still in: the tile says what the person does.
            self.browser.wait(f"document.querySelector('.tile[data-slot=\"{slot}\"] .state')"
                              ".textContent === 'ok \u00b7 done: remove it'")
        # Two results are no rate yet; the tooltip says over what it is taken.
        self.browser.wait("document.getElementById('count-ok').textContent === '2'")
        self.assertEqual(self.browser.eval("document.getElementById('count-rate').textContent"),
                         "\u2014")
        self.assertIn("last 15 minutes", self.browser.eval(
            "document.getElementById('count-rate').parentElement.title"))
        for adapter in first:
            adapter.stop()
        for slot in ("A1", "A2"):
            self.wait_tile(slot, "waiting")
            self.assertEqual(self.browser.eval(tile(slot, "color")), "grey")
        self.browser.eval("window.widths = {}; window.seen = Object.fromEntries("
                          "[...document.querySelectorAll('.tile')].map(t => [t.dataset.slot, [t.dataset.state]]))")
        self.plug("A1", pace=True)
        self.plug("A2", pace=True)
        for slot in ("A1", "A2"):
            self.wait_tile(slot, "ok")
            self.assertEqual(self.browser.eval(tile(slot, "color")), "green")
        seen = self.browser.eval("window.seen")
        widths = self.browser.eval("window.widths")
        for slot in ("A1", "A2"):
            self.assertEqual(seen[slot][0], "waiting", seen)
            self.assertIn("writing", seen[slot], seen)
            self.assertLess(seen[slot].index("writing"), seen[slot].index("ok"), seen)
            self.assertGreaterEqual(len(widths[slot]), 2, f"the bar did not move: {widths}")
        self.browser.wait("document.getElementById('count-ok').textContent === '4'")
        self.browser.wait("document.querySelectorAll('#ledger tbody tr').length === 4")
        settings = self.browser.eval("document.getElementById('settings').textContent")
        self.assertIn("Line-7", settings)
        self.assertNotIn(PIN, settings)

        # Pulled while writing: red, with the reason.
        doomed = self.plug("A3", pace=True)
        deadline = time.monotonic() + 30
        while not any(e.get("slot") == "A3" and e.get("state") == "writing" for _, e in station.events):
            self.assertLess(time.monotonic(), deadline, "A3 never reached writing")
            time.sleep(0.005)
        doomed.kill()
        self.wait_tile("A3", "failed")
        self.assertEqual(self.browser.eval(tile("A3", "color")), "red")
        message = self.browser.eval("document.querySelector('.tile[data-slot=\"A3\"] .text').textContent")
        told = [e["message"] for _, e in station.events if e.get("slot") == "A3" and e.get("event") == "result"]
        self.assertTrue(told[-1])
        self.assertEqual(message, told[-1])
        self.browser.wait("document.getElementById('count-failed').textContent === '1'")

        # The line at a glance, as `ledger summary` tells it: five units, one failed at its
        # first and only try.
        cells = "[...document.querySelectorAll('#summary tbody td')].map((td) => td.textContent)"
        self.browser.wait(f"JSON.stringify({cells}.slice(1, 6)) === "
                          "'[\"5\",\"4\",\"0\",\"1\",\"80.0%\"]'")
        shown = self.browser.eval(cells)
        self.assertEqual(shown[0], str(self.profile))
        self.assertEqual(shown[7], "1x " + told[-1])
        summary = self.cli.run("ledger", "summary", "--json", "--station", "line-1")
        self.assertEqual(summary.returncode, 0, summary.stderr)
        served = json.loads(fetch(station.url + "api/summary")[1])
        self.assertEqual(served["groups"], json.loads(summary.stdout)["groups"])

    def test_pause_resume_and_retry_from_the_keyboard(self):
        station = self.start_station()
        self.open_page(station.url)
        self.focus_by_tab("document.getElementById('pause')")
        self.browser.press("Enter")
        self.browser.wait("!document.getElementById('paused-badge').hidden")
        adapter = self.plug("B1")
        # The station holds a new adapter in settling while paused.
        held = "['waiting', 'settling'].includes(" + tile("B1") + ")"
        self.browser.wait(held)
        # Settling takes 500 ms: well past it, nothing has reached the adapter.
        time.sleep(1.5)
        self.assertTrue(self.browser.eval(held), self.browser.eval(tile("B1")))
        self.assertEqual(adapter.commands(), [])
        self.assertEqual(self.browser.eval("document.activeElement.id"), "resume")
        self.browser.press("Enter")
        self.wait_tile("B1", "ok")

        stuck = self.plug("B2", "--stuck-key", "0293")
        self.wait_tile("B2", "failed")
        self.assertEqual(self.browser.eval(tile("B2", "color")), "red")
        served = len(stuck.commands())
        self.browser.eval("window.seen['B2'] = []")
        self.focus_by_tab("document.querySelector('.tile[data-slot=\"B2\"] button')")
        self.browser.press("Enter")
        # Any change to the page records the tile's state, which is still the
        # first run's 'failed' until the retry's events come: wait for a later one.
        self.browser.wait("(window.seen['B2'] || []).slice(1).includes('failed')")
        seen = self.browser.eval("window.seen['B2']")
        self.assertTrue(any(s in seen for s in ("connecting", "reading", "writing")), seen)
        # The trace is written as the adapter serves: the retry's commands follow.
        deadline = time.monotonic() + 10
        while len(stuck.commands()) <= served and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreater(len(stuck.commands()), served)

    def test_the_page_reconnects_to_a_restarted_station(self):
        port = free_port()
        station = self.start_station(port=port)
        self.open_page(station.url)
        self.plug("C1")
        self.wait_tile("C1", "ok")
        station.stop()
        self.browser.wait("document.getElementById('connection').dataset.state === 'lost'")
        self.start_station(port=port, name="line-2")
        self.browser.wait("document.getElementById('station').textContent === 'line-2'", timeout=20000)
        self.browser.wait("document.getElementById('connection').dataset.state === 'live'")
        self.assertTrue(self.browser.eval("window.notReloaded === true"))
        self.plug("C2")
        self.wait_tile("C2", "ok")

    def test_the_page_loads_with_its_icon_and_no_console_error(self):
        station = self.start_station()
        self.open_page(station.url)
        # Headless chromium asks for no icon: the page's link is followed by hand.
        icon = self.browser.eval("fetch(document.querySelector('link[rel=icon]').href)"
                                 ".then(r => [r.url, r.status, r.headers.get('content-type')])")
        self.assertEqual(icon, [station.url + "favicon.ico", 200, "image/x-icon"])
        self.assertEqual(self.browser.errors(), [])

    def test_a_screenshot_of_four_slots_in_four_states(self):
        station = self.start_station()
        self.open_page(station.url)
        self.plug("D2")
        empty = self.plug("D1")
        self.wait_tile("D1", "ok")
        empty.stop()
        self.plug("D4", "--stuck-key", "0293")
        self.wait_tile("D2", "ok")
        self.wait_tile("D4", "failed")
        working = self.plug("D3", pace=True)
        self.browser.wait(f"['connecting', 'reading', 'writing'].includes({tile('D3')})")
        os.kill(working.process.pid, signal.SIGSTOP)
        try:
            self.wait_tile("D1", "waiting")
            self.browser.screenshot(SCREENSHOT)
            colors = self.browser.eval(
                "[...document.querySelectorAll('.tile')].map(t => t.dataset.slot + ':' + t.dataset.color).sort()")
            # A station without --scan shows no unit field.
            scan_shown = self.browser.eval(
                "getComputedStyle(document.getElementById('scan-form')).display !== 'none'")
        finally:
            os.kill(working.process.pid, signal.SIGCONT)
        self.assertEqual(colors, ["D1:grey", "D2:green", "D3:blue", "D4:red"])
        self.assertFalse(scan_shown)
        print(f"\nscreenshot: {SCREENSHOT}")


class NarrowPageTest(PageCase):
    """The page on phones and tablets: nothing scrolls sideways, every button
    can be reached; on a desktop it keeps its table and its row of counters."""

    SIZES = [(360, 740), (390, 844), (768, 1024)]
    # A slot named as by-id names a USB bridge: one long word.
    LONG_SLOT = "usb-Serial_Bridge_USB_UART_0001A2B3C4-if00-port0"

    def fill_ledger(self, ledger, rows):
        adapters = []
        for number in range(rows):
            workdir = self.work / f"filler-{number}"
            (workdir / "store").mkdir(parents=True)
            lap = 0x200000 + number
            (workdir / "store" / "implementation.psr").write_text(
                f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n")
            adapter = Adapter(workdir, self.work / f"filler-{number}.pty", "--no-pace")
            self.adapters.append(adapter.start())
            adapters.append(adapter)
        ports = [arg for adapter in adapters for arg in ("-p", adapter.link)]
        result = self.cli.run(*ports, "write", "--from", self.profile, "--ledger", ledger)
        self.assertEqual(result.returncode, 0, result.stderr)

    def layout(self):
        """How wide the document is, and each shown button's box once
        scrolled to, against the viewport."""
        return self.browser.eval("""(() => {
          const root = document.documentElement;
          const buttons = [...document.querySelectorAll('button')]
            .filter((b) => b.getClientRects().length > 0)
            .map((b) => {
              b.scrollIntoView({block: 'center', inline: 'nearest'});
              const r = b.getBoundingClientRect();
              return {text: b.textContent, inView: r.left >= 0 && r.top >= 0 &&
                      r.right <= root.clientWidth && r.bottom <= root.clientHeight};
            });
          window.scrollTo(0, 0);
          return {scrollWidth: root.scrollWidth, width: root.clientWidth, buttons,
                  ledgerCell: getComputedStyle(document.querySelector('#ledger td')).display,
                  counterTops: [...document.querySelectorAll('.counter')]
                    .filter((c) => !c.hidden).map((c) => c.offsetTop)};
        })()""")

    def test_phones_and_tablets_scroll_only_down(self):
        ledger = self.work / "ledger.sqlite3"
        self.profile.write_text(f'name = "Line-7 north hall packing bench"\npin = "{PIN}"\n')
        self.fill_ledger(ledger, 19)
        station = self.start_station("--ledger", ledger, "--scan", "--scan-pattern", "SN-[0-9]{4}")
        self.open_page(station.url)
        self.plug(self.LONG_SLOT, "--stuck-key", "0293")
        self.wait_tile(self.LONG_SLOT, "scan")
        status, body = fetch(station.url + "api/scan", "POST", {"Content-Type": "application/json"},
                             data=json.dumps({"code": "SN-0042"}))
        self.assertEqual(status, 200, body)
        self.wait_tile(self.LONG_SLOT, "failed")
        self.browser.wait("document.querySelectorAll('#ledger tbody tr').length === 20")
        self.browser.wait("[...document.querySelectorAll('#ledger td')]"
                          ".some((td) => td.textContent.length > 60)")
        # The station's summary: a long profile path and a long failure reason.
        self.browser.wait("document.querySelector('#summary tbody td:nth-child(8)')"
                          "?.textContent.startsWith('1x ')")

        for width, height in [*self.SIZES, (1280, 1024)]:
            with self.subTest(f"{width}x{height}"):
                self.browser.viewport(width, height)
                self.browser.wait("new Promise((done) => requestAnimationFrame(() => done(true)))")
                shown = self.layout()
                path = paths.HOST_BUILD / f"page-{width}x{height}.png"
                self.browser.screenshot(path)
                print(f"\nscreenshot: {path}")
                self.assertLessEqual(shown["scrollWidth"], width, shown)
                self.assertTrue({"Pause", "Set operator", "Scan", "Retry " + self.LONG_SLOT}
                                <= {b["text"] for b in shown["buttons"]}, shown["buttons"])
                self.assertEqual([b for b in shown["buttons"] if not b["inView"]], [])
                if width == 1280:
                    self.assertEqual(shown["ledgerCell"], "table-cell")
                    self.assertEqual(len(set(shown["counterTops"])), 1, shown)
        # Every width between: the page never grows sideways.
        for width in range(360, 1400, 40):
            self.browser.viewport(width, 800)
            wide = self.browser.eval("document.documentElement.scrollWidth")
            self.assertLessEqual(wide, width, f"{wide} px wide at {width} px")


def fetch(url, method="GET", headers=None, timeout=5, data=None):
    request = urllib.request.Request(url, method=method, headers=headers or {},
                                     data=(data.encode() if data else b"") if method == "POST" else None)
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, answer.read().decode(errors="replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode(errors="replace")


class PageSecurityTest(PageCase):
    TOKEN = "k3stRune-line-token-0123456789"
    ENDPOINTS = [("GET", "api/state"), ("GET", "api/events"), ("GET", "api/ledger?limit=5"),
                 ("POST", "api/pause"), ("POST", "api/resume"), ("POST", "api/slots/E1/retry"),
                 ("GET", "metrics"), ("GET", "api/summary")]

    def token_file(self, mode=0o600, text=TOKEN):
        path = self.work / f"token-{mode:o}"
        path.write_text(text + "\n")
        path.chmod(mode)
        return path

    def test_off_loopback_the_page_needs_a_good_token_file_before_anything_opens(self):
        adapter = self.plug("E1")
        port = free_port()
        cases = [[], ["--http-token-file", self.token_file(0o644)],
                 ["--http-token-file", self.token_file(0o600, "short-token")],
                 ["--http-token-file", self.work / "missing"]]
        for extra in cases:
            result = self.cli.run("station", "--from", self.profile, "--watch", self.slots,
                                  "--http", f"0.0.0.0:{port}", *extra, timeout=30)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("--http", result.stderr)
            self.assertNotIn(self.TOKEN, result.stderr)
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        self.assertEqual(adapter.commands(), [])

    def test_every_endpoint_wants_the_token_and_posts_their_own_origin(self):
        station = self.start_station("--http-token-file", self.token_file())
        base = station.url
        for method, path in self.ENDPOINTS:
            for headers in ({}, {"Authorization": "Bearer " + self.TOKEN[:-1] + "x"},
                            {"Authorization": "Bearer " + self.TOKEN + "0"}, {"Authorization": self.TOKEN}):
                status, body = fetch(base + path, method, headers)
                self.assertEqual(status, 401, f"{method} {path} {headers}: {body}")
                self.assertLess(len(body), 100)
        good = {"Authorization": "Bearer " + self.TOKEN}
        for origin in ("http://evil.example", "null", base.rstrip("/") + ".evil.example"):
            status, _ = fetch(base + "api/pause", "POST", {**good, "Origin": origin})
            self.assertEqual(status, 403, origin)
        self.assertFalse(json.loads(fetch(base + "api/state", headers=good)[1])["paused"])
        self.assertEqual(fetch(base + "api/pause", "POST", {**good, "Origin": base.rstrip("/")})[0], 204)
        self.assertTrue(json.loads(fetch(base + "api/state", headers=good)[1])["paused"])

        # The page itself, opened with the token in its fragment, works.
        self.open_page(base + "#token=" + self.TOKEN)
        self.assertFalse(self.browser.eval("document.getElementById('paused-badge').hidden"))

    def test_metrics_are_prometheus_text_of_the_stations_counters_and_slots(self):
        station = self.start_station("--http-token-file", self.token_file(), name='line "1"\\')
        self.plug("E1")
        deadline = time.monotonic() + 30
        while not any(event["event"] == "result" for _, event in station.events):
            self.assertLess(time.monotonic(), deadline, "no result")
            time.sleep(0.05)
        status, text = fetch(station.url + "metrics",
                             headers={"Authorization": "Bearer " + self.TOKEN})
        self.assertEqual(status, 200, text)
        # Debian's parser of the format, in Debian's Python.
        parsed = subprocess.run(
            ["/usr/bin/python3", "-c",
             "import json, sys\n"
             "from prometheus_client.parser import text_string_to_metric_families as f\n"
             "print(json.dumps([[m.name, m.type, [[s.labels, s.value] for s in m.samples]]"
             " for m in f(sys.stdin.read())]))"],
            input=text, capture_output=True, text=True)
        self.assertEqual(parsed.returncode, 0, parsed.stderr + text)
        families = {name: (kind, samples) for name, kind, samples in json.loads(parsed.stdout)}
        kind, samples = families["kestrune_results"]
        self.assertEqual(kind, "counter")
        counts = {labels["result"]: value for labels, value in samples}
        self.assertEqual((counts["ok"], counts["failed"]), (1, 0), text)
        self.assertTrue(all(labels["station"] == 'line "1"\\' for labels, _ in samples))
        states = {labels["slot"]: labels["state"]
                  for labels, value in families["kestrune_slot_state"][1] if value == 1}
        self.assertEqual(states, {"E1": "unplug"})
        self.assertEqual(families["kestrune_slot_ledger_wait_seconds"][1][0][1], 0)
        self.assertIn("kestrune_ledger_spool_rows", families)
        kind, samples = families["kestrune_ledger_seconds"]
        self.assertEqual(kind, "summary")
        # Its sum and its count: one result, whose ledger calls took under a second.
        seconds, count = sorted(value for _, value in samples)
        self.assertEqual(count, 1, text)
        self.assertTrue(0 < seconds < 1, text)

    def test_clients_without_the_token_get_a_bounded_share(self):
        station = self.start_station("--http-token-file", self.token_file())
        port = int(station.url.rsplit(":", 1)[1].strip("/"))
        memory = MemoryWatch(station.process.pid).start()
        before = memory.peak
        load = HostileLoad(port).start()
        try:
            times, failed = read_state(station.url, self.TOKEN, seconds=8)
        finally:
            load.stop()
        peak = memory.stop()
        self.assertGreater(len(times), 0)
        self.assertLessEqual(failed, len(times) // 10, f"{failed} failed, {len(times)} answered")
        # A server that buffers what it is sent grows by hundreds of MB here.
        self.assertLess(peak - before, 64 * 1024, f"VmRSS went from {before} to {peak} KiB")

    def test_a_run_that_changes_the_pin_never_shows_it(self):
        station = self.start_station("--ledger", self.work / "ledger.sqlite3")
        streamed = []

        def read_stream():
            try:
                with urllib.request.urlopen(station.url + "api/events", timeout=60) as answer:
                    for line in answer:
                        streamed.append(line.decode(errors="replace"))
            except OSError:
                pass

        reader = threading.Thread(target=read_stream, daemon=True)
        reader.start()
        self.open_page(station.url)
        adapter = self.plug("F1")
        self.wait_tile("F1", "ok")
        self.assertEqual("".join(chr(w) for w in adapter.effective()[0x0294]), PIN)
        bodies = {path: fetch(station.url + path)[1]
                  for path in ("", "page.js", "page.css", "api/state", "api/ledger?limit=1000")}
        self.assertIn("F1", bodies["api/state"])
        station.stop()
        reader.join(timeout=10)
        self.assertTrue(any("result" in line for line in streamed), streamed)
        bodies["api/events"] = "".join(streamed)
        bodies["the page's DOM"] = self.browser.eval("document.documentElement.outerHTML")
        for where, body in bodies.items():
            self.assertNotIn(PIN, body, where)


class UnitPageTest(PageCase):
    """The page's operator and scan fields, typed into as a badge reader
    and a barcode scanner type: the keys, then Enter."""

    def test_an_operator_and_a_unit_scanned_on_the_page_reach_the_result(self):
        station = self.start_station("--scan", "--scan-pattern", "SN-[0-9]{4}")
        self.open_page(station.url)
        self.browser.wait("!document.getElementById('scan-form').hidden")
        self.focus_by_tab("document.getElementById('operator')")
        self.browser.type("Bo Chen")
        self.browser.press("Enter")
        self.browser.wait("document.getElementById('operator-name').textContent === 'Bo Chen'")

        adapter = self.plug("B1")
        self.wait_tile("B1", "scan")
        self.assertIn("unit's code", self.browser.eval(
            "document.querySelector('.tile[data-slot=\"B1\"] .text').textContent"))
        self.assertEqual(adapter.commands(), [], "nothing is sent before the code")

        self.focus_by_tab("document.getElementById('scan')")
        answer = "document.getElementById('scan-answer')"
        self.browser.type("SN-42")
        self.browser.press("Enter")
        self.browser.wait(f"{answer}.dataset.kind === 'refused'")
        self.assertIn("does not match --scan-pattern", self.browser.eval(f"{answer}.textContent"))
        self.assertEqual(self.browser.eval("document.activeElement.id"), "scan",
                         "the field stays ready for the next code")
        self.browser.type("SN-0042")
        self.browser.press("Enter")
        self.browser.wait(f"{answer}.dataset.kind === 'bound'")
        self.assertEqual(self.browser.eval(f"{answer}.textContent"), "unit SN-0042 for slot B1")
        self.wait_tile("B1", "ok")
        self.assertEqual(self.browser.eval(
            "document.querySelector('.tile[data-slot=\"B1\"] .unit').textContent"),
            "unit SN-0042")
        result = [e for _, e in station.events if e.get("event") == "result"][-1]
        self.assertEqual((result["unit"], result["operator"]), ("SN-0042", "Bo Chen"))
        self.browser.wait("[...document.querySelectorAll('#ledger tbody td')]"
                          ".some(td => td.textContent === 'SN-0042')")
        self.assertIn("Bo Chen", self.browser.eval("document.getElementById('ledger').textContent"))
        # The browser logs the refused code's 422 as a failed load; nothing else went wrong.
        self.assertEqual([e for e in self.browser.errors() if "status of 422" not in e], [])


if __name__ == "__main__":
    unittest.main()
