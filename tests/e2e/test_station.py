"""kestrune-cli station against virtual adapters: each slot is a symbolic
link in a watched scratch directory, made when its adapter starts (plugged)
and removed when it stops (unplugged). What the station prints as JSON
lines, what the ledger holds, what the adapters' traces show."""

import csv
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import time
import unittest
import urllib.error
import urllib.request
from pathlib import Path

from kestrune_e2e import paths, png, readme
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli

KEY_HANDSHAKE, KEY_DEVICE_NAME = 0x0290, 0x0293


def text_words(text):
    return " ".join(f"{ord(c):04x}" for c in text)


def address_key(lap):
    """&0001: the adapter's own address, LAP 0x00LLLL, UAP 5b, NAP 0002."""
    return f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n"


def address(lap):
    return f"0002:5B:{lap:06X}"


def run_readme_line(test, line, cwd, replace, env, until=None):
    """One command line of the README as a shell runs it, with its
    placeholders replaced; until: a text its output shows before SIGINT
    stops it (a station that runs until stopped). The finished process."""
    for placeholder, real in replace.items():
        line = line.replace(placeholder, str(real))
    process = subprocess.Popen(["bash", "-c", "exec " + line], cwd=cwd, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    out = ""
    if until:
        while until not in out:
            read = process.stdout.readline()
            if not read:
                break
            out += read
        process.send_signal(signal.SIGINT)
    rest, err = process.communicate(timeout=60)
    process.out, process.err = out + rest, err
    test.assertEqual(process.returncode, 0, f"{line}\n{process.out}\n{err}")
    return process



class StationTest(unittest.TestCase):

    def setUp(self):
        self.work = paths.WORK / "station" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.slots = self.work / "slots"
        self.slots.mkdir(parents=True)
        self.cli = Cli(self.work / "state")
        self.ledger = self.work / "ledger.sqlite3"
        self.profile = self.work / "profile.toml"
        self.profile.write_text('name = "Pump-7"\nhandshake = "on"\n')

    def adapter(self, slot, lap, *options, implementation="", pace=False):
        workdir = self.work / slot
        (workdir / "store").mkdir(parents=True, exist_ok=True)
        store = workdir / "store" / "implementation.psr"
        if not store.exists():
            store.write_text(address_key(lap) + implementation)
        adapter = Adapter(workdir, self.slots / slot, "--pace" if pace else "--no-pace", *options)
        self.addCleanup(adapter.stop)
        return adapter.start()

    def adapter_at(self, link, lap):
        """An adapter reached through link, anywhere."""
        workdir = self.work / "adapters" / f"{lap:06x}"
        (workdir / "store").mkdir(parents=True)
        (workdir / "store" / "implementation.psr").write_text(address_key(lap))
        adapter = Adapter(workdir, link, "--no-pace")
        self.addCleanup(adapter.stop)
        return adapter.start()

    def station(self, *args, ledger=None):
        return self.cli.start("station", "--from", self.profile, "--watch", self.slots,
                              "--ledger", ledger or self.ledger, "--json", "--station", "line-1",
                              *args)

    def finish(self, process, seen=(), timeout=60):
        """Waits for the end; seen: the events wait_for already read."""
        out, err = process.communicate(timeout=timeout)
        events = list(seen) + [json.loads(line) for line in out.splitlines()]
        for event in events:
            self.assertEqual(event["schema"], 1)
        results = {e["slot"]: e for e in events if e["event"] == "result"}
        return process.returncode, results, events, err

    def rows(self, ledger=None):
        with sqlite3.connect(ledger or self.ledger) as db:
            db.row_factory = sqlite3.Row
            return [dict(row) for row in db.execute("SELECT * FROM results ORDER BY id")]

    def wait_for(self, process, predicate, what, timeout=30):
        """Reads JSON lines until one satisfies predicate; returns those read."""
        seen = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = process.stdout.readline()
            if not line:
                break
            seen.append(json.loads(line))
            if predicate(seen):
                return seen
        self.fail(f"no {what}: {seen}")

    def test_three_slots_at_once_ok_unchanged_and_a_data_baud_found_by_auto(self):
        factory = self.adapter("A1", 0x000001)
        as_profile = self.adapter("A2", 0x000002, implementation=f"&0293 = {text_words('Pump-7')}\n"
                                  "&0290 = 0001\n")
        fast = self.adapter("A3", 0x000003, "--strict-baud",
                            implementation="&0295 = 01d8 0000 0000\n")
        label = self.work / "label.txt"
        label.write_text("{name} {addr} {firmware}\n")
        labels = self.work / "labels"
        status, results, events, err = self.finish(
            self.station("--count", "3", "--label", label, "--label-dir", labels))
        self.assertEqual(status, 0, err)
        for slot, lap in (("A1", 1), ("A2", 2), ("A3", 3)):
            path = labels / (address(lap).replace(":", "-") + ".txt")
            self.assertEqual(results[slot]["label"], str(path))
            self.assertEqual(path.read_text(), f"Pump-7 {address(lap)} 1.07\n")
        self.assertEqual({slot: r["result"] for slot, r in results.items()},
                         {"A1": "ok", "A2": "unchanged", "A3": "ok"})
        self.assertEqual(results["A1"]["changes"], ["name", "handshake"])
        self.assertEqual(factory.implementation()[KEY_HANDSHAKE], [1])
        self.assertEqual(as_profile.keys_commanded("write"), [], "nothing written when unchanged")
        self.assertEqual(fast.implementation()[KEY_HANDSHAKE], [1])
        states = [e["state"] for e in events if e["event"] == "state" and e["slot"] == "A1"]
        self.assertEqual(states[:2], ["settling", "connecting"])
        self.assertIn("writing", states)
        self.assertEqual(states[-1], "unplug")
        rows = {row["slot"]: row for row in self.rows()}
        self.assertEqual({slot: (row["address"], row["result"], row["station"], row["command"])
                          for slot, row in rows.items()},
                         {"A1": (address(1), "ok", "line-1", "station"),
                          "A2": (address(2), "unchanged", "line-1", "station"),
                          "A3": (address(3), "ok", "line-1", "station")})
        self.assertEqual(len(rows["A1"]["profile_sha256"]), 64)

    def test_sequence_numbers_stay_with_an_address_and_are_never_drawn_twice(self):
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        adapters = [self.adapter(f"S{i}", 0x100 + i) for i in range(8)]
        status, results, _, err = self.finish(self.station("--count", "8"))
        self.assertEqual(status, 0, err)
        names = sorted(r["name"] for r in results.values())
        self.assertEqual(names, [f"Unit-{n:04}" for n in range(1, 9)])
        first = results["S0"]
        self.assertEqual(first["seq"], int(first["name"][-4:]))

        # A restart: the same adapter keeps its number, a new one gets the next.
        for adapter in adapters:
            adapter.stop()
        self.adapter("S0", 0x100)
        self.adapter("N1", 0x200)
        status, results, _, err = self.finish(self.station("--count", "2"))
        self.assertEqual(status, 0, err)
        self.assertEqual((results["S0"]["name"], results["S0"]["result"]),
                         (first["name"], "unchanged"))
        self.assertEqual(results["N1"]["name"], "Unit-0009")

    def test_two_stations_on_one_ledger_never_draw_the_same_number(self):
        self.profile.write_text('name = "Unit-{seq}"\n')
        left, right = self.work / "left", self.work / "right"
        processes = []
        for side in (left, right):
            side.mkdir()
            for i in range(4):
                lap = (0x300 if side is left else 0x400) + i
                workdir = self.work / f"{side.name}{i}"
                (workdir / "store").mkdir(parents=True)
                (workdir / "store" / "implementation.psr").write_text(address_key(lap))
                adapter = Adapter(workdir, side / f"{side.name}{i}", "--no-pace")
                self.addCleanup(adapter.stop)
                adapter.start()
        for side in (left, right):
            processes.append(self.cli.start("station", "--from", self.profile, "--watch", side,
                                            "--ledger", self.ledger, "--json", "--count", "4"))
        seqs = []
        for process in processes:
            status, results, _, err = self.finish(process)
            self.assertEqual(status, 0, err)
            seqs += [r["seq"] for r in results.values()]
        self.assertEqual(sorted(seqs), list(range(1, 9)))

    def test_a_name_held_for_another_address_fails_and_writes_nothing(self):
        self.profile.write_text('name = "Pump-{addr4}"\n')
        self.adapter("A1", 0x01ABCD)
        status, results, _, err = self.finish(self.station("--count", "1"))
        self.assertEqual((status, results["A1"]["result"]), (0, "ok"), err)
        shutil.rmtree(self.slots)
        self.slots.mkdir()
        # Another address with the same last four digits.
        other = self.adapter("A2", 0x02ABCD)
        status, results, _, err = self.finish(self.station("--count", "1"))
        self.assertEqual(status, 1)
        self.assertEqual(results["A2"]["result"], "failed")
        self.assertEqual(results["A2"]["message"],
                         f"name Pump-ABCD is taken by {address(0x01ABCD)}")
        self.assertEqual(other.keys_commanded("write"), [])
        self.assertEqual(self.rows()[-1]["result"], "failed")

    def test_a_cloned_address_in_a_second_slot_at_once_writes_nothing(self):
        self.profile.write_text('name = "Unit-{seq:04}"\nhandshake = "on"\n'
                                'flow-control = "rts-cts"\ndeep-sleep = "on"\n')
        clone = 0x0C1001
        first = self.adapter("A1", clone, pace=True)
        self.addCleanup(lambda: first.process.poll() is None and
                        os.kill(first.process.pid, signal.SIGCONT))
        # A long time-out: A1's adapter is held still while B1 comes.
        process = self.cli.start("--timeout", "120000", "station", "--from", self.profile,
                                 "--watch", self.slots, "--ledger", self.ledger, "--json",
                                 "--count", "3")
        # Reading the profile's keys: A1's address was read before.
        seen = self.wait_for(process, lambda seen: seen[-1]["slot"] == "A1" and
                             seen[-1].get("state") == "reading" and seen[-1]["total"] > 0,
                             "A1 reading its keys")
        os.kill(first.process.pid, signal.SIGSTOP)
        second = self.adapter("B1", clone)
        seen += self.wait_for(process, lambda seen: seen[-1]["event"] == "result",
                              "B1's result")
        refused = seen[-1]
        os.kill(first.process.pid, signal.SIGCONT)
        self.assertEqual((refused["slot"], refused["result"], refused["message"]),
                         ("B1", "failed", f"address {address(clone)} is in slot A1 at the same "
                          "time; nothing written"))
        self.assertEqual(second.keys_commanded("write"), [])
        seen += self.wait_for(process, lambda seen: seen[-1]["event"] == "result",
                              "A1's result")
        self.assertEqual((seen[-1]["slot"], seen[-1]["result"], seen[-1]["name"]),
                         ("A1", "ok", "Unit-0001"))

        # Plugged again once A1's work ended: its number and name as before.
        second.stop()
        seen += self.wait_for(process, lambda seen: seen[-1]["slot"] == "B1" and
                              seen[-1].get("state") == "waiting", "B1 unplugged")
        second.start()
        status, results, _, err = self.finish(process, seen)
        self.assertEqual(status, 1, err)
        self.assertEqual((results["B1"]["result"], results["B1"]["seq"], results["B1"]["name"]),
                         ("ok", 1, "Unit-0001"))
        rows = [(row["slot"], row["address"], row["result"], row["seq"], row["message"])
                for row in self.rows()]
        self.assertEqual(rows[:2], [
            ("B1", address(clone), "failed", None, refused["message"]),
            ("A1", address(clone), "ok", 1, "")])
        self.assertEqual(rows[2][:4], ("B1", address(clone), "ok", 1))

    def test_unplugged_while_writing_fails_with_the_backup_while_the_others_finish(self):
        victim = self.adapter("A1", 0x11, pace=True)
        self.adapter("A2", 0x12, pace=True)
        process = self.station("--count", "2")
        seen = self.wait_for(process, lambda seen: seen[-1]["slot"] == "A1" and
                             seen[-1].get("state") == "writing", "writing on A1")
        victim.stop()
        status, results, _, err = self.finish(process, seen)
        self.assertEqual(status, 1, err)
        self.assertEqual(results["A1"]["result"], "failed")
        self.assertEqual(results["A1"]["message"], "unplugged during writing")
        self.assertTrue(results["A1"]["backup"].endswith(".psr"), results["A1"])
        self.assertEqual(results["A2"]["result"], "ok")

    def test_reset_after_the_write_and_slots_that_are_no_serial_port_fail_clearly(self):
        a = self.adapter("A1", 0x61)
        (self.work / "file").touch()
        (self.slots / "B1").symlink_to(self.work / "file")
        (self.slots / "C1").symlink_to(self.work / "gone")
        status, results, _, err = self.finish(self.station("--reset", "--count", "3"))
        self.assertEqual(status, 1, err)
        self.assertEqual(results["A1"]["result"], "ok")
        trace = a.trace()
        self.assertIn("cold reset", trace)
        self.assertLess(trace.rindex("PS write key 0x0293"), trace.index("cold reset"),
                        "reset once the settings are written")
        for slot, reason in (("B1", "Inappropriate ioctl for device"),
                             ("C1", "No such file or directory")):
            self.assertEqual(results[slot]["result"], "failed")
            self.assertEqual(results[slot]["message"],
                             f"cannot open {self.slots / slot} at 9600 bit/s: {reason}")
        self.assertEqual(sorted(row["slot"] for row in self.rows()), ["A1", "B1", "C1"])

    def test_a_label_command_that_hangs_holds_up_no_other_slots_work(self):
        # The first label waits until the test releases it.
        script = self.work / "label.sh"
        script.write_text(f'[ -e "{self.work}/first" ] && exit 0\n'
                          f'touch "{self.work}/first"\n'
                          f'while [ ! -e "{self.work}/release" ]; do sleep 0.05; done\n')
        label = self.work / "label.txt"
        label.write_text("{name}\n")
        self.adapter("A1", 0x81)
        process = self.station("--count", "2", "--label", label, "--label-dir",
                               self.work / "labels", "--label-command", f"sh {script}")
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 30
        while not (self.work / "first").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue((self.work / "first").exists(), "the first label command ran")
        self.adapter("A2", 0x82)
        # Results are recorded in order, but the line goes on with the others.
        seen = self.wait_for(process, lambda seen: seen[-1]["slot"] == "A2" and
                             seen[-1].get("state") == "writing", "A2 writing")
        (self.work / "release").touch()
        status, results, _, err = self.finish(process, seen)
        self.assertEqual(status, 0, err)
        self.assertEqual(results["A1"]["result"], "ok")
        self.assertEqual(len(self.rows()), 2)

    def test_an_svg_label_holds_the_address_as_a_qr_code_that_reads_back(self):
        self.adapter("A1", 0x000A01)
        label = self.work / "label.svg"
        label.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="50mm" height="25mm" '
                         'viewBox="0 0 50 25"><text x="2" y="10" font-size="4">{name}</text>'
                         '<rect x="26" y="1" width="23" height="23" data-code="qr:addr"/></svg>')
        labels = self.work / "labels"
        status, results, _, err = self.finish(
            self.station("--count", "1", "--label", label, "--label-dir", labels))
        self.assertEqual(status, 0, err)
        path = labels / (address(0xA01).replace(":", "-") + ".svg")
        self.assertEqual(results["A1"]["label"], str(path))
        image = self.work / "label.png"
        subprocess.run(["rsvg-convert", "--dpi-x", "300", "--dpi-y", "300", "-b", "white",
                        "-o", image, path], check=True)
        read = subprocess.run(["zbarimg", "--nodbus", "--quiet", "--raw", image],
                              capture_output=True, text=True)
        self.assertEqual((read.returncode, read.stdout), (0, address(0xA01) + "\n"), read.stderr)

        # A code of a field the label does not have: refused at start.
        label.write_text('<svg><rect width="9" height="9" data-code="qr:pin"/></svg>')
        result = self.cli.run("station", "--from", self.profile, "--watch", self.slots,
                              "--ledger", self.ledger, "--count", "1", "--label", label,
                              timeout=20)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn('line 1: data-code="qr:pin": unknown field pin', result.stderr)

    def test_the_readmes_svg_label_keeps_its_text_off_the_code(self):
        [template] = [block for block in readme.blocks("## Production line")
                      if block.startswith("<svg")]
        label = self.work / "label.svg"
        label.write_text(template)
        # The widest address characters and a name as long as the README allows.
        self.profile.write_text('name = "Unit-0003 Line-7"\n')
        self.adapter("A1", 0x34C3D4)
        status, results, _, err = self.finish(
            self.station("--count", "1", "--label", label, "--label-dir", self.work / "labels"))
        self.assertEqual(status, 0, err)
        path = Path(results["A1"]["label"])
        shown = paths.HOST_BUILD / "readme-label-300dpi.png"
        subprocess.run(["rsvg-convert", "--dpi-x", "300", "--dpi-y", "300", "-b", "white",
                        "-o", shown, path], check=True)
        print(f"\nlabel: {shown}")
        read = subprocess.run(["zbarimg", "--nodbus", "--quiet", "--raw", shown],
                              capture_output=True, text=True)
        self.assertEqual(read.stdout, "0002:5B:34C3D4\n", read.stderr)

        # The same label without its code, rendered as it prints: no ink of
        # its text inside the code's rectangle, quiet zone included.
        text_only = self.work / "text-only.svg"
        text_only.write_text(re.sub(r"<g data-code=.*?</g>", "", path.read_text(), flags=re.S))
        self.assertNotIn("data-code", text_only.read_text())
        text_png = self.work / "text-only.png"
        subprocess.run(["rsvg-convert", "--dpi-x", "300", "--dpi-y", "300", "-b", "white",
                        "-o", text_png, text_only], check=True)
        width, height, rows = png.read(text_png)
        rect = re.search(r'<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)"',
                         template)
        left, top, right, bottom = (float(rect[1]), float(rect[2]),
                                    float(rect[1]) + float(rect[3]), float(rect[2]) + float(rect[4]))
        dots = width / 50  # the label is 50 mm wide
        channels = len(rows[0]) // width
        inked = [(x, y) for y in range(int(top * dots), min(height, int(bottom * dots) + 1))
                 for x in range(int(left * dots), min(width, int(right * dots) + 1))
                 if min(rows[y][x * channels:x * channels + 3]) < 250]
        self.assertEqual(inked[:5], [], f"{len(inked)} dots of text in the code's rectangle")
        # And the text is on the label at all.
        self.assertTrue(any(min(row) < 128 for row in rows))

    def test_sigint_lets_the_writes_finish_and_sigkill_leaves_whole_rows(self):
        for i in range(4):
            self.adapter(f"A{i}", 0x20 + i, pace=True)
        process = self.station()
        seen = self.wait_for(process, lambda seen: len({e["slot"] for e in seen
                                                        if e.get("state") == "writing"}) == 4,
                             "four slots writing")
        process.send_signal(signal.SIGINT)
        unfinished = 4 - sum(e["event"] == "result" for e in seen)
        status, results, _, err = self.finish(process, seen)
        self.assertGreater(unfinished, 0, "some writes were still going at the signal")
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(results), [f"A{i}" for i in range(4)])
        self.assertEqual({r["result"] for r in results.values()}, {"ok"})

        shutil.rmtree(self.slots)
        self.slots.mkdir()
        for i in range(4):
            self.adapter(f"K{i}", 0x30 + i, pace=True)
        process = self.station()
        self.wait_for(process, lambda seen: seen[-1].get("state") == "writing", "writing")
        process.kill()
        process.communicate(timeout=10)
        with sqlite3.connect(self.ledger) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        for row in self.rows():
            self.assertTrue(row["address"] and row["result"] and row["time"], row)

    def test_retest_passes_or_names_what_differs_and_writes_nothing(self):
        same = self.adapter("A1", 0x41, implementation=f"&0293 = {text_words('Pump-7')}\n"
                            "&0290 = 0001\n")
        # A -p port is a slot of its own, named by its path.
        port = self.work / "B1.pty"
        other = Adapter(self.work / "B1", port, "--no-pace")
        (self.work / "B1" / "store").mkdir(parents=True)
        (self.work / "B1" / "store" / "implementation.psr").write_text(address_key(0x42))
        self.addCleanup(other.stop)
        other.start()
        report = self.work / "report.csv"
        status, results, _, err = self.finish(
            self.station("--retest", "--count", "2", "-p", port, "--report", report))
        self.assertEqual(status, 1, err)
        self.assertEqual(results["A1"]["result"], "pass")
        self.assertEqual((results[str(port)]["result"], results[str(port)]["message"]),
                         ("fail", "differs: name, handshake"))
        self.assertEqual(same.keys_commanded("write") + other.keys_commanded("write"), [])
        self.assertEqual([row["command"] for row in self.rows()], ["retest", "retest"])
        with open(report, newline="") as file:
            rows = list(csv.reader(file))
        self.assertEqual(sorted((row[1], row[4], row[5]) for row in rows[1:]),
                         sorted([(str(self.slots / "A1"), "retest", "pass"),
                                 (str(port), "retest", "fail")]))

    def test_retest_looks_numbers_up_and_draws_none(self):
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        unit = self.adapter("A1", 0x71)

        def held(table):
            with sqlite3.connect(self.ledger) as db:
                return db.execute(f"SELECT * FROM {table}").fetchall()

        status, results, _, err = self.finish(self.station("--retest", "--count", "1"))
        self.assertEqual(status, 1, err)
        self.assertEqual((results["A1"]["result"], results["A1"]["message"]),
                         ("failed", f"no sequence number in the ledger for {address(0x71)}: "
                          "it was never configured by a station on this ledger"))
        self.assertEqual((held("sequences"), held("names")), ([], []))
        self.assertEqual(unit.keys_commanded("write"), [])

        status, results, _, err = self.finish(self.station("--count", "1"))
        self.assertEqual((status, results["A1"]["result"], results["A1"]["name"]),
                         (0, "ok", "Unit-0001"), err)
        status, results, _, err = self.finish(self.station("--retest", "--count", "1"))
        self.assertEqual(status, 0, err)
        self.assertEqual((results["A1"]["result"], results["A1"]["seq"], results["A1"]["name"]),
                         ("pass", 1, "Unit-0001"))
        self.assertEqual(held("sequences"), [(address(0x71), 1)])
        self.assertEqual([(row["command"], row["result"], row["seq"]) for row in self.rows()],
                         [("retest", "failed", None), ("station", "ok", 1), ("retest", "pass", 1)])

    def started(self, process):
        """Waits until the station runs: with --http, its page line comes once the watch is on."""
        line = process.stderr.readline()
        self.assertIn("the operator's page is at", line)
        self.page_url = line.split("the operator's page is at ", 1)[1].split()[0]
        return process

    def test_a_watched_folder_missing_at_start_or_made_again_is_waited_for(self):
        shutil.rmtree(self.slots)
        process = self.started(self.station("--count", "2", "--http", "127.0.0.1:0"))
        self.slots.mkdir()
        self.adapter("A1", 0x71)
        seen = self.wait_for(process, lambda seen: seen[-1]["event"] == "result", "A1's result")
        # The folder goes with its last device and its slots with it.
        shutil.rmtree(self.slots)
        seen += self.wait_for(process, lambda seen: seen[-1]["slot"] == "A1" and
                              seen[-1].get("state") == "waiting", "A1 gone")
        self.slots.mkdir()
        self.adapter("B1", 0x72)
        status, results, _, err = self.finish(process, seen)
        self.assertEqual(status, 0, err)
        self.assertEqual({slot: (r["result"], r["address"]) for slot, r in results.items()},
                         {"A1": ("ok", address(0x71)), "B1": ("ok", address(0x72))})

    def test_a_watch_path_that_is_no_folder_is_refused(self):
        (self.work / "file").touch()
        result = self.cli.run("station", "--from", self.profile, "--watch", self.work / "file",
                              "--ledger", self.ledger, timeout=20)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(f"cannot watch {self.work / 'file'}: not a folder", result.stderr)

    def test_count_takes_no_adapter_too_many(self):
        adapters = {f"A{i}": self.adapter(f"A{i}", 0x81 + i) for i in range(3)}
        status, results, _, err = self.finish(self.station("--count", "1"))
        self.assertEqual(status, 0, err)
        self.assertEqual(len(results), 1, results)
        (taken,) = results
        self.assertEqual(results[taken]["result"], "ok")
        for slot, adapter in adapters.items():
            if slot != taken:
                self.assertEqual(adapter.keys_commanded("write"), [], slot)
                self.assertEqual(adapter.commands(), [], f"{slot} left untouched")
        self.assertEqual([row["slot"] for row in self.rows()], [taken])

    def test_a_row_the_ledger_refuses_fails_the_station(self):
        process = self.started(self.station("--count", "1", "--http", "127.0.0.1:0"))
        # The station holds the ledger open: its next row insert is refused.
        with sqlite3.connect(self.ledger) as db:
            db.execute("CREATE TRIGGER refuse BEFORE INSERT ON results "
                       "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END")
        self.adapter("A1", 0x91)
        status, results, _, err = self.finish(process)
        self.assertEqual(status, 1, err)
        self.assertEqual(results["A1"]["result"], "ok")
        self.assertIn("not recorded in the ledger", results["A1"]["message"])
        self.assertIn("refused for the test", results["A1"]["message"])
        self.assertEqual(self.rows(), [])

    def test_paths_to_one_device_are_one_slot(self):
        # A -p port and, once its cycle began, a watched link to its terminal.
        tty = self.adapter_at(self.work / "A.pty", 0xA1).link.resolve()
        process = self.station("-p", tty, "--count", "2")
        seen = self.wait_for(process, lambda seen: seen[-1]["slot"] == str(tty), "the -p slot")
        (self.slots / "A1").symlink_to(tty)
        seen += self.wait_for(process, lambda seen: seen[-1]["event"] == "result", "a result")
        process.send_signal(signal.SIGINT)
        _, results, _, err = self.finish(process, seen)
        self.assertEqual({slot: r["result"] for slot, r in results.items()}, {str(tty): "ok"})
        self.assertEqual(err.count(f"{self.slots / 'A1'} leads to the device of slot {tty}"), 1,
                         err)
        self.assertEqual(len(self.rows()), 1)

        # The link there at the start: the -p is refused before anything is opened.
        result = self.cli.run("station", "--from", self.profile, "--watch", self.slots,
                              "-p", tty, "--ledger", self.ledger, timeout=20)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(f"port {tty} is the device that {self.slots / 'A1'} leads to",
                      result.stderr)

        # Two watched links to one terminal.
        (self.slots / "B1").symlink_to(tty)
        process = self.station("--count", "2")
        seen = self.wait_for(process, lambda seen: seen[-1]["event"] == "result", "a result")
        process.send_signal(signal.SIGINT)
        _, results, _, err = self.finish(process, seen)
        self.assertEqual({slot: r["result"] for slot, r in results.items()}, {"A1": "unchanged"})
        self.assertIn(f"{self.slots / 'B1'} leads to the device of slot A1", err)
        self.assertEqual(len(self.rows()), 2)

    def test_entries_of_one_name_in_two_folders_are_two_slots_named_with_their_folder(self):
        hubs = [self.work / "hub-a", self.work / "hub-b"]
        for number, hub in enumerate(hubs):
            hub.mkdir()
            self.adapter_at(hub / "A1", 0xB1 + number)
        process = self.started(self.cli.start(
            "station", "--from", self.profile, "--watch", hubs[0], "--watch", hubs[1],
            "--ledger", self.ledger, "--json", "--http", "127.0.0.1:0"))
        seen = self.wait_for(process, lambda seen: sum(e["event"] == "result" for e in seen) == 2,
                             "both results")
        state = json.loads(urllib.request.urlopen(self.page_url + "api/state", timeout=10).read())
        self.assertEqual(sorted(slot["slot"] for slot in state["slots"]),
                         ["hub-a/A1", "hub-b/A1"])
        # One result in is no rate yet.
        self.assertIsNone(state["counters"]["per-hour"])
        # The route takes the name with its slash encoded: no failed result to retry.
        retry = urllib.request.Request(self.page_url + "api/slots/hub-a%2FA1/retry", method="POST")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(retry, timeout=10)
        self.assertEqual(refused.exception.code, 409)
        process.send_signal(signal.SIGINT)
        status, results, _, err = self.finish(process, seen)
        self.assertEqual(status, 0, err)
        self.assertEqual({slot: (r["result"], r["address"]) for slot, r in results.items()},
                         {"hub-a/A1": ("ok", address(0xB1)), "hub-b/A1": ("ok", address(0xB2))})
        self.assertEqual(sorted(row["slot"] for row in self.rows()), ["hub-a/A1", "hub-b/A1"])

    def test_bad_input_exits_2_before_any_port_is_opened(self):
        a = self.adapter("A1", 0x51)
        cases = [
            ('name = "Pump-7"\nbaud = 1234\n', "baud"),
            ('name = "{addr}-{addr}-{addr}"\n', "kestrune-cli: name: '{addr}-{addr}-{addr}': "),
            ('name = "Unit-{serial}"\n', "kestrune-cli: name: 'Unit-{serial}': unknown field"),
            ('name = "Pump-7"\n', "{pin}"),
        ]
        label = self.work / "label.txt"
        label.write_text("{name} {pin}\n")
        for text, word in cases:
            self.profile.write_text(text)
            result = self.cli.run("station", "--from", self.profile, "--watch", self.slots,
                                  "--ledger", self.ledger, "--count", "1", "--label", label,
                                  timeout=20)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn(word, result.stderr)
        # A command that cannot be split into words: its own option, once.
        self.profile.write_text('name = "Pump-7"\n')
        plain = self.work / "plain-label.txt"
        plain.write_text("{name}\n")
        for option, extra in (("--label-command", ["--label", plain]), ("--on-result", [])):
            result = self.cli.run("station", "--from", self.profile, "--watch", self.slots,
                                  "--ledger", self.ledger, "--count", "1", *extra, option,
                                  "lp 'open", timeout=20)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn(f"{option}: the quote ' is not closed", result.stderr)
            self.assertEqual(result.stderr.count("--"), 1, result.stderr)
        # A -p that picks no device: exit 1, before anything is opened.
        self.profile.write_text('name = "Pump-7"\n')
        result = self.cli.run("station", "--from", self.profile, "-p", "serial:NO-SUCH-BRIDGE",
                              "--ledger", self.ledger, timeout=20)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("serial:NO-SUCH-BRIDGE: no port matches", result.stderr)
        self.assertEqual(a.commands(), [])

    def test_the_production_line_section_runs_as_written(self):
        heading = "## Production line"
        cwd = self.work / "readme"
        cwd.mkdir()
        for name, text in readme.files(heading).items():
            (cwd / name).write_text(text)
        (cwd / "label.txt").write_text("{name} {addr}\n")
        (cwd / "pump.toml").write_text('name = "Pump-7"\n')
        # The printer: a stand-in lp on the PATH that notes what it was given.
        bin_dir = self.work / "bin"
        bin_dir.mkdir()
        printed = self.work / "printed.txt"
        (bin_dir / "lp").write_text(f'#!/bin/sh\necho "$@" >>"{printed}"\n')
        (bin_dir / "lp").chmod(0o755)
        env = self.cli.environment({"PATH": f"{paths.CLI.parent}:{bin_dir}:/usr/bin:/bin"})
        self.adapter("A1", 0x12A1B2)
        other = self.adapter_at(self.work / "ttyUSB0", 0x12A1B3)
        replace = {"/dev/kestrune": self.slots, "/dev/ttyUSB0": other.link}

        def station_done(run):
            self.assertEqual(len((cwd / "line.csv").read_text().splitlines()), 2)
            label = self.cli.state_home / "kestrune" / "labels" / "0002-5B-12A1B2.txt"
            self.assertEqual(label.read_text(), "Unit-0001 0002:5B:12A1B2\n")
            self.assertEqual(printed.read_text(), f"-d zebra {label}\n")

        def today(run):
            self.assertIn("0002:5B:12A1B3", (cwd / "today.csv").read_text())

        def listed_json(run):
            self.assertEqual([row["address"] for row in json.loads(run.out)], [address(0x12A1B2)])

        expected = [
            ("--report line.csv", 'A1: ok 0002:5B:12A1B2 "Unit-0001"', station_done),
            ("--ledger line.sqlite3", '-> "Pump-7"', None),
            ("ledger list", "0002:5B:12A1B2", None),
            ("--address 0002:5B:12A1B2", "Unit-0001", None),
            ("--csv >today.csv", "", today),
            ("--json", "0002:5B:12A1B2", listed_json),
            ("--station line-2", "FIRST-PASS", None),
        ]
        commands = readme.commands(heading)
        self.assertEqual(len(commands), len(expected), commands)
        for line, (end, shown, check) in zip(commands, expected):
            with self.subTest(line):
                self.assertTrue(line.endswith(end), line)
                run = run_readme_line(self, line, cwd, replace, env,
                                      until=shown if " station " in line else None)
                self.assertIn(shown, run.out)
                if check:
                    check(run)


if __name__ == "__main__":
    unittest.main()
