"""The operator's page served by the Windows build (the system's HTTP
Server API under Wine), asked over HTTP from outside Wine, with a scripted
station behind it (PageServerProbe.exe).

Run inside scripts/with-wine.sh (scripts/e2e.sh does)."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import threading
import time
import unittest

from kestrune_e2e import paths, wine
from kestrune_e2e.browser import Browser

PROBE = paths.WINDOWS_BUILD / "tests" / "windows" / "web" / "PageServerProbe.exe"
TOKEN = "wine-page-token-0123456789"
# The long poll's time without events, short so that the test need not wait 25 s.
LONG_POLL_MS = 1500


def connects_to(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def windows(path):
    return "Z:" + str(path).replace("/", "\\")


class Probe:
    """PageServerProbe.exe in the background until stop()."""

    def __init__(self, work, address, token_file=None, long_poll_ms=LONG_POLL_MS):
        self.work = work
        self.out = work / "probe.out"
        self.stop_file = work / "stop"
        args = [windows(self.out), windows(self.stop_file), address,
                windows(token_file) if token_file else "", str(long_poll_ms)]
        with open(work / "probe.err", "w") as err:
            self.process = subprocess.Popen(["wine", str(PROBE), *args],
                                            stdin=subprocess.DEVNULL, stdout=err, stderr=err)

    def told(self):
        return self.out.read_text().splitlines() if self.out.exists() else []

    def wait_told(self, prefix):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = [line for line in self.told() if line.startswith(prefix)]
            if found:
                return found[0][len(prefix):]
            if self.process.poll() is not None:
                raise AssertionError(f"the probe ended: {self.told()}")
            time.sleep(0.05)
        raise AssertionError(f"the probe told no '{prefix}': {self.told()}")

    def stop(self):
        self.stop_file.touch()
        try:
            return self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the probe did not stop")


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsPageServer(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = paths.WORK / "page-wine"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        token_file = cls.work / "token"
        token_file.write_text(TOKEN + "\n")
        os.chmod(token_file, 0o600)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            cls.port = s.getsockname()[1]
        cls.probe = Probe(cls.work, f"127.0.0.1:{cls.port}", token_file)
        url = cls.probe.wait_told("url ")
        assert url == f"http://127.0.0.1:{cls.port}/", url
        # Wine's server starts to listen a moment after the probe was told it does.
        wine.wait_until(lambda: connects_to(cls.port), 30, "the page's server listening")

    @classmethod
    def tearDownClass(cls):
        cls.probe.stop()

    def setUp(self):
        # One connection for a test's requests, as a browser keeps one: Wine
        # 8's server now and then never reads the first request of a new
        # connection (about one in a hundred here).
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        self.addCleanup(self.connection.close)

    def ask(self, method, path, headers=None, body=None, token=True, fresh=False):
        """(status, headers, body); fresh: on a connection of its own."""
        connection = (http.client.HTTPConnection("127.0.0.1", self.port, timeout=20) if fresh
                      else self.connection)
        try:
            sent = dict(headers or {})
            if token:
                sent["Authorization"] = "Bearer " + TOKEN
            connection.request(method, path, body=body, headers=sent)
            answer = connection.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read()
        finally:
            if fresh:
                connection.close()

    def state(self):
        status, _, body = self.ask("GET", "/api/state")
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def test_the_page_its_state_and_who_may_post(self):
        status, headers, body = self.ask("GET", "/", token=False)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn(b'<script src="page.js"', body)
        self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
        status, _, script = self.ask("GET", "/page.js", token=False)
        self.assertEqual(status, 200)
        self.assertIn(b"/api/events?after=", script)

        state = self.state()
        self.assertEqual(state["station"], "wine-line")
        self.assertEqual([slot["slot"] for slot in state["slots"]], ["A1", "A2"])
        self.assertFalse(state["paused"])

        own = f"http://127.0.0.1:{self.port}"
        refused = [
            ("no token", {}, False, 401),
            ("a wrong token", {"Authorization": "Bearer " + TOKEN + "x"}, False, 401),
            ("a foreign origin", {"Origin": "http://evil.example"}, True, 403),
        ]
        for what, headers, token, expected in refused:
            status, _, body = self.ask("POST", "/api/pause", headers, token=token)
            self.assertEqual(status, expected, f"{what}: {body}")
        status, _, body = self.ask("GET", "/api/state", token=False)
        self.assertEqual(status, 401, body)
        self.assertFalse(self.state()["paused"])

        status, _, body = self.ask("POST", "/api/pause", {"Origin": own})
        self.assertEqual(status, 204, body)
        self.assertTrue(self.state()["paused"])
        status, _, body = self.ask("POST", "/api/resume")
        self.assertEqual(status, 204, body)
        self.assertFalse(self.state()["paused"])

    def test_requests_past_the_bounds_are_refused(self):
        # Refused and closed: the body is never read.
        status, _, body = self.ask("POST", "/api/pause", {"Content-Type": "text/plain"},
                                   body=b"hello", fresh=True)
        self.assertEqual(status, 413, body)
        self.assertFalse(self.state()["paused"])
        # A body where one is taken: the operator's name, small and JSON.
        status, _, body = self.ask("POST", "/api/operator", {"Content-Type": "application/json"},
                                   body=json.dumps({"name": "Ann Line"}).encode())
        self.assertEqual(status, 204, body)
        self.assertEqual(self.state()["operator"], "Ann Line")
        status, _, body = self.ask("POST", "/api/operator", {"Content-Type": "application/json"},
                                   body=b'{"name": "' + b"x" * 2000 + b'"}', fresh=True)
        self.assertEqual(status, 413, body)
        self.assertEqual(self.state()["operator"], "Ann Line")
        status, _, body = self.ask("GET", "/api/state?x=" + "x" * 3000)
        self.assertEqual(status, 414, body)
        # The stream's route tells the page to take the long poll.
        status, _, body = self.ask("GET", "/api/events", {"Accept": "text/event-stream"})
        self.assertEqual(status, 501, body)

    def test_a_page_bound_to_loopback_refuses_other_machines(self):
        # The system's server listens on every address whatever the URL names.
        own = self.outward_address()
        if not own:
            self.skipTest("this machine has no address but loopback")
        connection = http.client.HTTPConnection(own, self.port, timeout=20)
        try:
            connection.request("GET", "/api/state", headers={
                "Host": f"127.0.0.1:{self.port}", "Authorization": "Bearer " + TOKEN})
            answer = connection.getresponse()
            self.assertEqual(answer.status, 403, answer.read())
        except ConnectionRefusedError:
            pass  # not listening there at all: as good
        finally:
            connection.close()

    @staticmethod
    def outward_address():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            try:
                s.connect(("192.0.2.1", 9))
                address = s.getsockname()[0]
            except OSError:
                return None
        return None if address.startswith("127.") else address

    def test_token_file_others_may_read_is_refused(self):
        work = self.work / "readable-token"
        work.mkdir()
        token_file = work / "token"
        token_file.write_text(TOKEN + "\n")
        os.chmod(token_file, 0o644)
        probe = Probe(work, "0.0.0.0:0", token_file)
        self.assertIn("others may read or write it", probe.wait_told("error "))
        self.assertEqual(probe.process.wait(timeout=60), 2)

    def test_the_long_poll_waits_for_an_event_or_its_time(self):
        status, _, body = self.ask("GET", "/api/events?after=0")
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body), [])

        answers = {}
        poll = threading.Thread(
            target=lambda: answers.update(poll=self.ask("GET", "/api/events?after=0", fresh=True)))
        poll.start()
        # Asked while the poll waits: the retry tells an event.
        time.sleep(0.3)
        status, _, body = self.ask("POST", "/api/slots/A1/retry")
        self.assertEqual(status, 204, body)
        poll.join(timeout=30)
        status, headers, body = answers["poll"]
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["Content-Type"], "application/json")
        events = json.loads(body)
        self.assertEqual([(e["slot"], e["event"], e.get("state", e.get("result"))) for e in events],
                         [("A1", "state", "connecting"), ("A1", "result", "failed"),
                          ("A1", "state", "unplug")])
        # Nothing after the newest: [] once the poll's time is up.
        status, _, body = self.ask("GET", f"/api/events?after={events[-1]['id']}")
        self.assertEqual((status, json.loads(body)), (200, []))
        status, _, body = self.ask("POST", "/api/slots/A2/retry")
        self.assertEqual(status, 409, body)

    def test_the_page_in_chromium_takes_its_events_by_long_poll(self):
        browser = Browser()
        self.addCleanup(browser.close)
        browser.open(f"http://127.0.0.1:{self.port}/#token={TOKEN}")
        browser.wait("document.getElementById('connection').dataset.state === 'live'")
        a1 = "document.querySelector('.tile[data-slot=\"A1\"]')"
        browser.wait(f"{a1} && {a1}.dataset.state === 'failed'")
        message = browser.eval(f"{a1}.querySelector('.text').textContent")
        browser.eval(f"{a1}.querySelector('button').click()")
        browser.wait(f"{a1}.querySelector('.text').textContent !== {json.dumps(message)}")
        self.assertEqual(browser.eval(f"{a1}.dataset.state"), "failed")
        events = [(method, url.split("/", 3)[3], status)
                  for method, url, status in browser.requests() if "/api/events" in url]
        # One try of the stream, told there is none, then long polls alone.
        self.assertEqual(events[0], ("GET", "api/events", 501))
        self.assertTrue(all(url.startswith("api/events?after=") for _, url, _ in events[1:]),
                        events)
        # The browser notes the 501 itself; nothing else may go wrong.
        self.assertEqual([e for e in browser.errors() if "status of 501" not in e], [])



# A class of its own, after the one above: Wine's server stops listening
# for every process of the prefix once one of them closes its queue.
@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsPageServerStopping(unittest.TestCase):

    def test_stopping_answers_a_waiting_long_poll_and_ends(self):
        work = paths.WORK / "page-wine-stopping"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        # Its long poll would wait far longer than this test.
        probe = Probe(work, "127.0.0.1:0", long_poll_ms=600000)
        port = int(probe.wait_told("url ").rsplit(":", 1)[1].strip("/"))
        wine.wait_until(lambda: connects_to(port), 30, "the page's server listening")
        answers = {}

        def poll():
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            connection.request("GET", "/api/events?after=0")
            answer = connection.getresponse()
            answers["poll"] = (answer.status, answer.read())
            connection.close()

        waiting = threading.Thread(target=poll)
        waiting.start()
        time.sleep(0.5)
        self.assertEqual(probe.stop(), 0)
        waiting.join(timeout=60)
        self.assertEqual(answers.get("poll"), (200, b"[]"))
        self.assertIn("stopped", probe.told())


if __name__ == "__main__":
    unittest.main()
