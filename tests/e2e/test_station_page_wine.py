"""The operator's page in Debian's chromium against kestrune-cli.exe station
under Wine: its own page from the system's HTTP Server API, taking its
events by long poll, with COM ports plugged in while the station runs (a
link in dosdevices plus the registry's SERIALCOMM value) to virtual
adapters on pseudo-terminals. The Linux page test's cases and helpers,
with the Windows station behind them.

Run inside scripts/with-wine.sh (scripts/e2e.sh does)."""

import json
import re
import signal
import socket
import subprocess
import time
import unittest
import urllib.error
import urllib.request

from kestrune_e2e import paths, wine
from kestrune_e2e.adapter import Adapter
from test_page import PAGE_LINE, PageCase, free_port, tile

TOKEN = "wine-line-token-0123456789"


def connects_to(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def ask(url, method="GET", token=None):
    """(status, body) of one API request, with the token when given."""
    headers = {"Authorization": "Bearer " + token} if token else {}
    request = urllib.request.Request(url, method=method, headers=headers,
                                     data=b"" if method == "POST" else None)
    try:
        with urllib.request.urlopen(request, timeout=20) as answer:
            return answer.status, answer.read().decode(errors="replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode(errors="replace")


class WineStation:
    """kestrune-cli.exe station in the background. Wine programs write to
    files, never to our pipes: its JSON lines are read from a file, each
    with the time it was first seen."""

    def __init__(self, process, out_path, err_path):
        self.process = process
        self.out_path = out_path
        self.err_path = err_path
        self.url = None
        self._events = []
        self._read = 0

    @property
    def events(self):
        text = self.out_path.read_text() if self.out_path.exists() else ""
        # Whole lines only: the last may be half written.
        complete = text[:text.rfind("\n") + 1]
        now = time.time()
        for line in complete[self._read:].splitlines():
            self._events.append((now, json.loads(line)))
        self._read = len(complete)
        return self._events

    def stop(self):
        if self.process.poll() is None:
            # Ctrl-C: started writes finish, then the station ends.
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsStationPageTest(PageCase):
    """PageCase with the Windows station: slots are COM ports."""

    def setUp(self):
        super().setUp()
        # Wine's HTTP server stops listening for every process of the prefix
        # once one of them closes its queue: each test's station has a fresh one.
        wine.restart_server()
        self.ports = wine.HotPlug()
        self.addCleanup(self.ports.unplug_all)

    def start_station(self, *ports, token_file=None):
        number = len(self.stations)
        out_path = self.work / f"station-{number}.out"
        err_path = self.work / f"station-{number}.err"
        port = free_port()
        command = ["wine", str(paths.CLI_EXE), "station", "--json", "--from",
                   wine.windows_path(self.profile), "--ledger",
                   wine.windows_path(self.work / "ledger.sqlite3"), "--station", "line-w",
                   "--http", f"127.0.0.1:{port}"]
        for name in ports:
            command += ["-p", name]
        if token_file:
            command += ["--http-token-file", wine.windows_path(token_file)]
        with open(out_path, "w") as out, open(err_path, "w") as err:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        station = WineStation(process, out_path, err_path)
        self.stations.append(station)
        told = re.escape(PAGE_LINE) + r"(\S+)\n"
        deadline = time.monotonic() + 60
        while not re.search(told, err_path.read_text()):
            if process.poll() is not None or time.monotonic() > deadline:
                self.fail(f"the station did not serve its page: {err_path.read_text()}")
            time.sleep(0.05)
        station.url = re.search(told, err_path.read_text()).group(1)
        self.assertEqual(station.url, f"http://127.0.0.1:{port}/")
        # Wine's server listens a moment after the station was told it does.
        wine.wait_until(lambda: connects_to(port), 30, "the page's server listening")
        return station

    def plug(self, port, *options, pace=False):
        """An adapter of its own address on its terminal, plugged as the COM port."""
        workdir = self.work / f"adapter-{len(self.adapters)}-{port}"
        store = workdir / "store" / "implementation.psr"
        store.parent.mkdir(parents=True)
        lap = 0x200000 + len(self.adapters) * 0x111
        store.write_text(f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n")
        adapter = Adapter(workdir, self.work / f"{port}.pty", "--pace" if pace else "--no-pace",
                          *options)
        self.adapters.append(adapter.start())
        self.ports.plug(port, adapter.link)
        return adapter

    def open_page(self, url):
        # The class's browser keeps every request: those of this page follow.
        self.requests_before = len(self.browser.requests())
        super().open_page(url)

    def api_events(self):
        """This page's requests for events: (path, status)."""
        requests = self.browser.requests()[self.requests_before:]
        return [(url.split("/", 3)[3], status) for _, url, status in requests
                if "/api/events" in url]


    def test_tiles_pause_resume_and_retry_from_the_keyboard(self):
        station = self.start_station("COM51", "COM52")
        self.open_page(station.url)
        # The named ports are slots from the start, waiting for their adapters.
        for slot in ("COM51", "COM52"):
            self.wait_tile(slot, "waiting")
            self.assertEqual(self.browser.eval(tile(slot, "color")), "grey")

        self.focus_by_tab("document.getElementById('pause')")
        self.browser.press("Enter")
        self.browser.wait("!document.getElementById('paused-badge').hidden")
        adapter = self.plug("COM51")
        # Seen by the station (its list is read twice a second) and held in settling.
        self.wait_tile("COM51", "settling")
        # Settling takes 500 ms: well past it, nothing has reached the adapter.
        time.sleep(1.5)
        self.assertEqual(self.browser.eval(tile("COM51")), "settling")
        self.assertEqual(adapter.commands(), [])
        self.assertEqual(self.browser.eval("document.activeElement.id"), "resume")
        self.browser.press("Enter")
        self.wait_tile("COM51", "ok")
        self.assertEqual(self.browser.eval(tile("COM51", "color")), "green")
        seen = self.browser.eval("window.seen['COM51']")
        self.assertLess(seen.index("settling"), seen.index("writing"), seen)
        self.browser.wait("document.getElementById('count-ok').textContent === '1'")
        self.browser.wait("document.querySelectorAll('#ledger tbody tr').length === 1")
        self.assertIn("Line-7", self.browser.eval("document.getElementById('settings').textContent"))

        stuck = self.plug("COM52", "--stuck-key", "0293")
        self.wait_tile("COM52", "failed")
        self.assertEqual(self.browser.eval(tile("COM52", "color")), "red")
        told = [e["message"] for _, e in station.events
                if e.get("slot") == "COM52" and e.get("event") == "result"]
        self.assertEqual(self.browser.eval(
            "document.querySelector('.tile[data-slot=\"COM52\"] .text').textContent"), told[-1])
        served = len(stuck.commands())
        self.browser.eval("window.seen['COM52'] = []")
        self.focus_by_tab("document.querySelector('.tile[data-slot=\"COM52\"] button')")
        self.browser.press("Enter")
        # The tile is still the first run's 'failed' until the retry's events come.
        self.browser.wait("(window.seen['COM52'] || []).slice(1).includes('failed')",
                          timeout=30000)
        seen = self.browser.eval("window.seen['COM52']")
        self.assertTrue(any(s in seen for s in ("connecting", "reading", "writing")), seen)
        wine.wait_until(lambda: len(stuck.commands()) > served, 10, "the retry's commands")
        self.browser.wait("document.getElementById('count-failed').textContent === '2'")

        # The Windows station has no stream: one try of it, then long polls alone.
        events = self.api_events()
        self.assertEqual(events[0], ("api/events", 501))
        self.assertTrue(all(path.startswith("api/events?after=") and status == 200
                            for path, status in events[1:]), events)
        self.assertEqual([e for e in self.browser.errors() if "status of 501" not in e], [])

    def test_the_token_opens_the_page_and_its_api_and_nothing_else_does(self):
        token_file = self.work / "token"
        token_file.write_text(TOKEN + "\n")
        token_file.chmod(0o600)
        station = self.start_station("COM53", token_file=token_file)
        base = station.url

        for method, path in (("GET", "api/state"), ("GET", "api/events?after=0"),
                             ("GET", "api/ledger?limit=5"), ("POST", "api/pause")):
            for token in (None, TOKEN[:-1] + "x"):
                status, body = ask(base + path, method, token)
                self.assertEqual(status, 401, f"{method} {path} with {token}: {body}")
        status, body = ask(base + "api/state", token=TOKEN)
        self.assertEqual(status, 200, body)
        self.assertFalse(json.loads(body)["paused"])

        for opened in (base, base + "#token=" + TOKEN[:-1] + "x"):
            self.browser.open(opened)
            self.browser.wait("document.getElementById('connection').textContent === "
                              "'token refused'", timeout=30000)
            self.assertFalse(self.browser.eval("document.getElementById('message').hidden"))
            self.assertEqual(self.browser.eval("document.querySelectorAll('.tile').length"), 0)

        self.open_page(base + "#token=" + TOKEN)
        self.plug("COM53")
        self.wait_tile("COM53", "ok")
        self.browser.eval("document.getElementById('pause').click()")
        self.browser.wait("!document.getElementById('paused-badge').hidden")
        status, body = ask(base + "api/state", token=TOKEN)
        self.assertEqual((status, json.loads(body)["paused"]), (200, True), body)
        # Nor does the station print it.
        self.assertNotIn(TOKEN, station.err_path.read_text())


if __name__ == "__main__":
    unittest.main()
