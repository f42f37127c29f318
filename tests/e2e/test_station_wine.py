"""kestrune-cli.exe station under Wine against virtual adapters: COM ports
plugged in and out while the station runs (a link in dosdevices plus the
registry's SERIALCOMM value), what it prints as JSON lines, what the
ledger holds, what the labels and their command get.

Run inside scripts/with-wine.sh (scripts/e2e.sh does)."""

import glob
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import time
import unittest
import urllib.error
import urllib.request

from kestrune_e2e import paths, wine
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli

KEY_HANDSHAKE = 0x0290
ARGV_ECHO = paths.WINDOWS_BUILD / "tests" / "windows" / "programs" / "ArgvEcho.exe"


def text_words(text):
    return " ".join(f"{ord(c):04x}" for c in text)


def address_key(lap):
    return f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n"


def address(lap):
    return f"0002:5B:{lap:06X}"


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsStation(unittest.TestCase):

    def setUp(self):
        self.work = paths.WORK / "station-wine" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.ports = wine.HotPlug()
        self.addCleanup(self.ports.unplug_all)
        self.ledger = self.work / "ledger.sqlite3"
        self.profile = self.work / "profile.toml"
        self.profile.write_text('name = "Pump-7"\nhandshake = "on"\n')
        self.out = self.work / "station.out"
        self.err = self.work / "station.err"

    def adapter(self, port, lap, *options, implementation="", pace=False):
        """An adapter on its own terminal; plug() makes it a COM port."""
        workdir = self.work / port
        (workdir / "store").mkdir(parents=True, exist_ok=True)
        (workdir / "store" / "implementation.psr").write_text(address_key(lap) + implementation)
        adapter = Adapter(workdir, self.work / f"{port}.pty", "--pace" if pace else "--no-pace",
                          *options)
        self.addCleanup(adapter.stop)
        return adapter.start()

    def plug(self, port, adapter):
        self.ports.plug(port, adapter.link)

    def station(self, *args, stdin=None):
        """kestrune-cli.exe station in the background; Wine programs write to
        files, never to our pipes. stdin: a file for its standard input."""
        command = ["wine", str(paths.CLI_EXE), "station", "--from",
                   wine.windows_path(self.profile), "--ledger", wine.windows_path(self.ledger),
                   "--json", "--station", "line-w", *map(str, args)]
        with open(self.out, "w") as out, open(self.err, "w") as err, \
                open(stdin or "/dev/null", "rb") as given:
            process = subprocess.Popen(command, stdin=given, stdout=out, stderr=err)
        self.addCleanup(self.end, process)
        return process

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.kill()
            process.wait(timeout=30)

    def events(self):
        text = self.out.read_text() if self.out.exists() else ""
        # The last line may be half written.
        return [json.loads(line) for line in text.splitlines(keepends=True)
                if line.endswith("\n")]

    def wait_for(self, process, predicate, what, timeout=90, poll=0.1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            events = self.events()
            if predicate(events):
                return events
            if process.poll() is not None:
                break
            time.sleep(poll)
        self.fail(f"no {what}: {self.events()}\n{self.err.read_text()}")

    def finish(self, process, timeout=120):
        status = process.wait(timeout=timeout)
        events = self.events()
        for event in events:
            self.assertEqual(event["schema"], 1)
        results = {e["slot"]: e for e in events if e["event"] == "result"}
        return status, results, events, self.err.read_text()

    def wait_until_closed(self, terminal, timeout=60):
        """Until no process holds the pseudo-terminal whose other end closed."""
        gone = f"{terminal} (deleted)"
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            held = False
            for fd_dir in glob.glob("/proc/[0-9]*/fd"):
                try:
                    held = any(os.readlink(os.path.join(fd_dir, fd)) == gone
                               for fd in os.listdir(fd_dir))
                except OSError:
                    continue
                if held:
                    break
            if not held:
                return
            time.sleep(0.02)
        self.fail(f"{terminal} still open")

    @staticmethod
    def seen_state(slot, state):
        return lambda events: any(e["slot"] == slot and e.get("state") == state for e in events)

    def rows(self):
        with sqlite3.connect(self.ledger) as db:
            db.row_factory = sqlite3.Row
            return [dict(row) for row in db.execute("SELECT * FROM results ORDER BY id")]

    def test_three_slots_at_once_ok_unchanged_and_a_data_baud_found_by_auto(self):
        factory = self.adapter("COM21", 0x000001)
        as_profile = self.adapter("COM22", 0x000002,
                                  implementation=f"&0293 = {text_words('Pump-7')}\n&0290 = 0001\n")
        fast = self.adapter("COM23", 0x000003, "--strict-baud",
                            implementation="&0295 = 01d8 0000 0000\n")
        label = self.work / "label.txt"
        label.write_text("{name} {addr} {firmware}\n")
        labels = self.work / "labels"
        process = self.station("-p", "COM21", "-p", "COM22", "-p", "COM23", "--count", "3",
                               "--label", wine.windows_path(label), "--label-dir",
                               wine.windows_path(labels))
        # One port there at the start, two plugged in while the station runs.
        self.plug("COM21", factory)
        self.wait_for(process, self.seen_state("COM21", "connecting"), "COM21 connecting")
        self.plug("COM22", as_profile)
        self.plug("COM23", fast)
        status, results, events, err = self.finish(process)
        self.assertEqual(status, 0, err)
        self.assertEqual({slot: r["result"] for slot, r in results.items()},
                         {"COM21": "ok", "COM22": "unchanged", "COM23": "ok"}, err)
        self.assertEqual(results["COM21"]["changes"], ["name", "handshake"])
        self.assertEqual(factory.implementation()[KEY_HANDSHAKE], [1])
        self.assertEqual(as_profile.keys_commanded("write"), [], "nothing written when unchanged")
        self.assertEqual(fast.implementation()[KEY_HANDSHAKE], [1])
        for slot, lap in (("COM21", 1), ("COM22", 2), ("COM23", 3)):
            path = labels / (address(lap).replace(":", "-") + ".txt")
            self.assertEqual(path.read_text(), f"Pump-7 {address(lap)} 1.07\n")
        self.assertEqual({row["slot"]: (row["address"], row["result"], row["station"])
                          for row in self.rows()},
                         {"COM21": (address(1), "ok", "line-w"),
                          "COM22": (address(2), "unchanged", "line-w"),
                          "COM23": (address(3), "ok", "line-w")})

    def test_a_unit_is_proven_over_the_air_by_a_golden_on_a_com_port_of_its_own(self):
        self.profile.write_text('name = "Pump-7"\nrole = "slave"\ndiscoverable = "on"\n')
        air = self.work / "air"
        unit = self.adapter("COM45", 0x000041, "--air", air)
        golden = self.adapter("COM46", 0xF00042, "--air", air)
        golden_store = golden.store_bytes()
        self.plug("COM45", unit)
        self.plug("COM46", golden)
        status, results, events, err = self.finish(
            self.station("-p", "COM45", "--prove", "COM46", "--count", "1"), timeout=180)
        self.assertEqual(status, 0, err)
        result = results["COM45"]
        self.assertEqual((result["result"], result["proof"]["bytes"]), ("ok", 512), result)
        self.assertIn("proving", [e.get("state") for e in events if e["slot"] == "COM45"])
        self.assertEqual([(row["result"], row["proof_bytes"]) for row in self.rows()],
                         [("ok", 512)])
        # The golden's own store is as it was: what it took of the unit was in RAM.
        self.assertIn("warm reset: rebooting, RAM store kept", golden.trace())
        self.assertEqual(golden.store_bytes(), golden_store)

    def test_without_ports_every_com_port_that_appears_is_a_slot_but_the_pcs_own(self):
        # Only the ports this test plugs, beside Wine's own COM1, listed as a
        # board port is: earlier tests' ports leave the list.
        self.ports.forget_listed()
        self.ports.list_own_com1()
        first, second = self.adapter("COM33", 0x61), self.adapter("COM34", 0x62)
        process = self.station("--count", "2")
        self.plug("COM33", first)
        self.wait_for(process, self.seen_state("COM33", "connecting"), "COM33 connecting")
        self.plug("COM34", second)
        status, results, events, err = self.finish(process)
        self.assertEqual(status, 0, err)
        self.assertEqual({slot: (r["address"], r["result"]) for slot, r in results.items()},
                         {"COM33": (address(0x61), "ok"), "COM34": (address(0x62), "ok")})
        self.assertNotIn("COM1", {event["slot"] for event in events})
        self.assertEqual({row["slot"] for row in self.rows()}, {"COM33", "COM34"})
        self.assertIn(r"COM1 (\Device\Serial0) is one of the PC's own ports", err)

        # Named, it is a slot like any other: here with an adapter behind it.
        link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com1")
        wines_own = os.readlink(link) if os.path.lexists(link) else None

        def restore():
            if os.path.lexists(link):
                os.unlink(link)
            if wines_own:
                os.symlink(wines_own, link)

        self.addCleanup(restore)
        if wines_own:
            os.unlink(link)
        os.symlink(self.adapter("COM1", 0x63).link, link)
        status, results, _, err = self.finish(self.station("-p", "COM1", "--count", "1"))
        self.assertEqual((status, results["COM1"]["result"]), (0, "ok"), err)

    def test_a_unit_code_on_standard_input_names_the_adapter_and_its_row(self):
        self.profile.write_text('name = "U-{unit}"\n')
        scanned = self.work / "scanner.txt"
        scanned.write_bytes(b"\r\nSN-0001\r\n")
        process = self.station("--scan", "--scan-pattern", "SN-[0-9]{4}", "--count", "1",
                               "--operator", "Ana Silva", "-p", "COM35", stdin=scanned)
        wine.wait_until(lambda: "unit 'SN-0001' waits for the next adapter" in
                        self.err.read_text(), 60, "the code kept")
        self.plug("COM35", self.adapter("COM35", 0x71))
        status, results, _, err = self.finish(process)
        self.assertEqual(status, 0, err)
        result = results["COM35"]
        self.assertEqual((result["result"], result["unit"], result["operator"], result["name"]),
                         ("ok", "SN-0001", "Ana Silva", "U-SN-0001"), result)
        row = self.rows()[-1]
        self.assertEqual((row["unit"], row["operator"], row["name"]),
                         ("SN-0001", "Ana Silva", "U-SN-0001"))

    def test_what_this_build_cannot_do_is_refused_at_start(self):
        folder = self.work / "slots"
        status, _, _, err = self.finish(
            self.station("--count", "1", "--watch", wine.windows_path(folder)))
        self.assertEqual(status, 2, err)
        self.assertIn("needs the Linux build", err)

    def test_an_svg_label_holds_the_address_as_a_qr_code_that_reads_back(self):
        self.plug("COM38", self.adapter("COM38", 0x000A02))
        label = self.work / "label.svg"
        label.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="25mm" '
                         'viewBox="0 0 50 25"><text x="2" y="10" font-size="4">{name}</text>'
                         '<rect x="26" y="1" width="23" height="23" data-code="qr:addr"/></svg>')
        labels = self.work / "labels"
        status, results, _, err = self.finish(self.station(
            "-p", "COM38", "--count", "1", "--label", wine.windows_path(label), "--label-dir",
            wine.windows_path(labels)))
        self.assertEqual((status, results["COM38"]["result"]), (0, "ok"), err)
        path = labels / (address(0xA02).replace(":", "-") + ".svg")
        png = self.work / "label.png"
        subprocess.run(["rsvg-convert", "--dpi-x", "300", "--dpi-y", "300", "-b", "white",
                        "-o", png, path], check=True)
        read = subprocess.run(["zbarimg", "--nodbus", "--quiet", "--raw", png],
                              capture_output=True, text=True)
        self.assertEqual((read.returncode, read.stdout), (0, address(0xA02) + "\n"), read.stderr)

    def test_sequence_numbers_of_a_windows_ledger_are_read_and_continued_on_linux(self):
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        for port, lap in (("COM24", 0x101), ("COM25", 0x102)):
            self.plug(port, self.adapter(port, lap))
        status, results, _, err = self.finish(
            self.station("-p", "COM24", "-p", "COM25", "--count", "2"))
        self.assertEqual(status, 0, err)
        drawn = {results[port]["address"]: (results[port]["seq"], results[port]["name"])
                 for port in ("COM24", "COM25")}
        self.assertEqual(sorted(drawn.values()), [(1, "Unit-0001"), (2, "Unit-0002")])

        linux = Cli(self.work / "state")
        listed = linux.run("ledger", "--ledger", self.ledger, "list", "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual({row["address"]: (row["seq"], row["name"])
                          for row in json.loads(listed.stdout)}, drawn)

        # The Linux station on the same file draws the next number.
        slots = self.work / "slots"
        slots.mkdir()
        workdir = self.work / "linux-adapter"
        (workdir / "store").mkdir(parents=True)
        (workdir / "store" / "implementation.psr").write_text(address_key(0x103))
        adapter = Adapter(workdir, slots / "L1", "--no-pace")
        self.addCleanup(adapter.stop)
        adapter.start()
        done = linux.run("station", "--from", self.profile, "--watch", slots, "--ledger",
                         self.ledger, "--json", "--count", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        result = [event for event in map(json.loads, done.stdout.splitlines())
                  if event["event"] == "result"][-1]
        self.assertEqual((result["seq"], result["name"]), (3, "Unit-0003"))

    def test_unplugged_while_writing_fails_with_the_backup_while_the_other_finishes(self):
        # Enough keys that the write lasts.
        self.profile.write_text('name = "Pump-7"\npin = "2468"\nhandshake = "on"\n'
                                'deep-sleep = "on"\nparity = "even"\nstop-bits = "2"\n'
                                'flow-control = "rts-cts"\n')

        def silent(adapter):
            adapter.process.send_signal(signal.SIGSTOP)
            self.addCleanup(adapter.process.send_signal, signal.SIGCONT)

        def port_fails(adapter):
            terminal = os.path.realpath(adapter.link)
            adapter.kill()
            # The station's work has failed once it closed the port: only
            # then does the port leave the list.
            self.wait_until_closed(terminal)

        # Pulled out: the adapter answers no more and its port leaves the
        # list; or, as Windows tells a pulled adapter, the port's I/O fails
        # first (the terminal's other end closed) and it leaves the list after.
        for how, pull, victim_port, other_port, lap in (
                ("goes silent", silent, "COM26", "COM27", 0x11),
                ("its I/O fails first", port_fails, "COM36", "COM37", 0x13)):
            with self.subTest(how):
                victim = self.adapter(victim_port, lap, pace=True)
                other = self.adapter(other_port, lap + 1, pace=True)
                self.plug(victim_port, victim)
                self.plug(other_port, other)
                process = self.station("-p", victim_port, "-p", other_port, "--count", "2")
                self.wait_for(process, self.seen_state(victim_port, "writing"),
                              f"writing on {victim_port}", poll=0.02)
                pull(victim)
                self.ports.unplug(victim_port)
                status, results, _, err = self.finish(process)
                self.assertEqual(status, 1, err)
                self.assertEqual((results[victim_port]["result"], results[victim_port]["message"]),
                                 ("failed", "unplugged during writing"))
                self.assertTrue(results[victim_port]["backup"].endswith(".psr"),
                                results[victim_port])
                self.assertEqual(results[other_port]["result"], "ok")

    def test_the_label_command_gets_words_and_a_path_with_shell_characters(self):
        self.plug("COM28", self.adapter("COM28", 0x31))
        label = self.work / "label.txt"
        label.write_text("{name}\n")
        # Blanks, & and ^ are allowed in a Windows folder's name; | and " only
        # in the command's own words.
        labels = self.work / "labels a&b ^c (1)"
        echoed = self.work / "argv.txt"
        words = ["a|b", 'say "hi"', "x&y^z", "trail\\", ""]
        command = " ".join(f"'{word}'" for word in
                           [wine.windows_path(ARGV_ECHO), "echo", wine.windows_path(echoed),
                            *words])
        status, results, _, err = self.finish(self.station(
            "-p", "COM28", "--count", "1", "--label", wine.windows_path(label), "--label-dir",
            wine.windows_path(labels), "--label-command", command))
        self.assertEqual(status, 0, err)
        result = results["COM28"]
        self.assertEqual(result["result"], "ok")
        self.assertEqual(result.get("message", ""), "", result)
        written = labels / (address(0x31).replace(":", "-") + ".txt")
        self.assertEqual(written.read_text(), "Pump-7\n")
        self.assertEqual(echoed.read_text().split("\n")[:-1], words + [result["label"]])
        self.assertTrue(result["label"].endswith(written.name), result["label"])

    def test_ctrl_c_lets_the_writes_finish_and_a_second_ends_at_once_with_the_backups(self):
        for port, lap in (("COM29", 0x41), ("COM30", 0x42)):
            self.plug(port, self.adapter(port, lap, pace=True))
        both_writing = lambda events: all(self.seen_state(p, "writing")(events)
                                          for p in ("COM29", "COM30"))
        process = self.station("-p", "COM29", "-p", "COM30")
        self.wait_for(process, both_writing, "both writing")
        process.send_signal(signal.SIGINT)
        status, results, _, err = self.finish(process)
        self.assertEqual(status, 0, err)
        self.assertEqual({slot: r["result"] for slot, r in results.items()},
                         {"COM29": "ok", "COM30": "ok"})

        # A port where nothing answers keeps its slot connecting: the first
        # Ctrl-C waits for it, a later one ends at once. Signals sent together
        # are one, so they are sent until the station ends.
        self.ports.unplug_all()
        master, silent = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, silent)
        self.ports.plug("COM31", os.ttyname(silent))
        process = self.station("-p", "COM31")
        self.wait_for(process, self.seen_state("COM31", "connecting"), "COM31 connecting")
        for _ in range(60):
            process.send_signal(signal.SIGINT)
            try:
                process.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                pass
        status, results, _, err = self.finish(process)
        self.assertEqual(status, 1, err)
        self.assertEqual(results, {})
        self.assertIn("kestrune-cli: unfinished: COM31: ", err)


    def test_the_station_serves_its_page_with_the_slots_and_their_results(self):
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            port = free.getsockname()[1]
        process = self.station("-p", "COM32", "--http", f"127.0.0.1:{port}")
        told = lambda: f"the operator's page is at http://127.0.0.1:{port}/" in self.err.read_text()
        wine.wait_until(told, 60, "the page's address told")

        def state():
            # Wine's server may listen a moment after the station said so.
            for _ in range(100):
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/state",
                                                timeout=20) as answer:
                        return json.loads(answer.read())
                except (ConnectionError, urllib.error.URLError):
                    time.sleep(0.1)
            self.fail("the page does not answer")

        self.assertEqual(state()["station"], "line-w")
        self.plug("COM32", self.adapter("COM32", 0x51))
        wine.wait_until(lambda: any(e["event"] == "result" for e in self.events()), 90,
                        "COM32's result")
        shown = state()
        self.assertEqual([(slot["slot"], slot["last"]["result"]) for slot in shown["slots"]],
                         [("COM32", "ok")], shown)
        self.assertEqual(shown["counters"]["ok"], 1, shown)
        process.send_signal(signal.SIGINT)
        status, results, _, err = self.finish(process)
        self.assertEqual((status, results["COM32"]["result"]), (0, "ok"), err)


if __name__ == "__main__":
    unittest.main()
