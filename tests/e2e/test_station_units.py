"""kestrune-cli station with units scanned in (--scan: a barcode scanner's
lines on its standard input), the operator on every row, and the result
hook, against virtual adapters in a watched scratch directory."""

import json
import shutil
import sqlite3
import subprocess
import time
import unittest

from kestrune_e2e import paths
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli


def address_key(lap):
    return f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n"


def address(lap):
    return f"0002:5B:{lap:06X}"


class Station:
    """A station whose standard input is a pipe the test types into, as a
    scanner would; --json events read as they come; standard error in a file."""

    def __init__(self, cli, args, err_path):
        self.err_path = err_path
        with open(err_path, "w") as err:
            self.process = subprocess.Popen([str(cli.program), *map(str, args)],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=err, text=True, env=cli.environment())
        self.events = []

    def scan(self, *codes):
        for code in codes:
            self.process.stdin.write(code + "\n")
        self.process.stdin.flush()

    def err(self):
        return self.err_path.read_text()

    def wait_err(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text not in self.err():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"no {text!r} on standard error: {self.err()}")
            time.sleep(0.02)

    def wait_for(self, predicate, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(predicate(e) for e in self.events):
                return
            line = self.process.stdout.readline()
            if not line:
                break
            self.events.append(json.loads(line))
        if not any(predicate(e) for e in self.events):
            raise AssertionError(f"no {what}: {self.events}\n{self.err()}")

    def finish(self, timeout=60):
        # Standard input is closed: the scanner is done.
        out, _ = self.process.communicate(timeout=timeout)
        self.events += [json.loads(line) for line in out.splitlines()]
        return self.process.returncode, {e["slot"]: e for e in self.events
                                         if e["event"] == "result"}

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            if pipe and not pipe.closed:
                pipe.close()


def state_of(slot, state):
    return lambda e: e["slot"] == slot and e.get("state") == state


class UnitsTest(unittest.TestCase):

    def setUp(self):
        self.work = paths.WORK / "station-units" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.slots = self.work / "slots"
        self.slots.mkdir(parents=True)
        self.cli = Cli(self.work / "state")
        self.ledger = self.work / "ledger.sqlite3"
        self.profile = self.work / "profile.toml"
        self.profile.write_text('name = "U-{unit}"\nhandshake = "on"\n')

    def adapter(self, slot, lap):
        workdir = self.work / slot / f"{lap:06x}"
        (workdir / "store").mkdir(parents=True)
        (workdir / "store" / "implementation.psr").write_text(address_key(lap))
        adapter = Adapter(workdir, self.slots / slot, "--no-pace")
        self.addCleanup(adapter.stop)
        return adapter.start()

    def station(self, *args):
        number = len(list(self.work.glob("station-*.err")))
        station = Station(self.cli, ["station", "--from", self.profile, "--watch", self.slots,
                                     "--ledger", self.ledger, "--json", "--station", "line-1",
                                     *args], self.work / f"station-{number}.err")
        self.addCleanup(station.kill)
        return station

    def rows(self):
        with sqlite3.connect(self.ledger) as db:
            db.row_factory = sqlite3.Row
            return [dict(row) for row in db.execute("SELECT * FROM results ORDER BY id")]

    def test_a_unit_scanned_before_its_adapter_reaches_ledger_label_and_hook(self):
        label = self.work / "label.txt"
        label.write_text("{unit} {name} {addr}\n")
        labels = self.work / "labels"
        hooked = self.work / "hooked.json"
        station = self.station("--scan", "--scan-pattern", "SN-[0-9]{4}", "--count", "1",
                               "--operator", "Ana Silva", "--label", label, "--label-dir", labels,
                               "--on-result", f"sh -c 'cat >\"$0\"' '{hooked}'")
        station.scan("SN-0001")
        station.wait_err("unit 'SN-0001' waits for the next adapter")
        self.adapter("A1", 0x000101)
        status, results = station.finish()
        self.assertEqual(status, 0, station.err())
        result = results["A1"]
        self.assertEqual((result["result"], result["unit"], result["operator"], result["name"]),
                         ("ok", "SN-0001", "Ana Silva", "U-SN-0001"), result)
        self.assertNotIn("hook-message", result)
        states = [e["state"] for e in station.events if e["event"] == "state"]
        self.assertEqual(states[0], "scan", "the adapter waited for its code, if only briefly")

        row = self.rows()[-1]
        self.assertEqual((row["unit"], row["operator"], row["address"], row["name"]),
                         ("SN-0001", "Ana Silva", address(0x101), "U-SN-0001"))
        label_file = labels / (address(0x101).replace(":", "-") + ".txt")
        self.assertEqual(label_file.read_text(), f"SN-0001 U-SN-0001 {address(0x101)}\n")
        given = json.loads(hooked.read_text())
        self.assertEqual((given["schema"], given["event"], given["slot"], given["unit"],
                          given["operator"], given["address"], given["result"]),
                         (1, "result", "A1", "SN-0001", "Ana Silva", address(0x101), "ok"))
        self.assertEqual(given["label"], str(label_file))

    def test_scanner_lines_go_to_the_slots_in_their_order_and_bad_or_used_codes_to_none(self):
        # A unit already recorded for an adapter by an earlier run.
        first = self.station("--scan", "--count", "1")
        first.scan("SN-0009")
        used = self.adapter("Z9", 0x000999)
        status, _ = first.finish()
        self.assertEqual(status, 0, first.err())
        used.stop()

        station = self.station("--scan", "--scan-pattern", "SN-[0-9]{4}", "--count", "3")
        adapters = {}
        for slot, lap in (("A2", 0x202), ("A1", 0x201), ("A3", 0x203)):
            adapters[slot] = self.adapter(slot, lap)
            station.wait_for(state_of(slot, "scan"), f"{slot} waiting for its code")
        for adapter in adapters.values():
            self.assertEqual(adapter.commands(), [], "nothing is sent before the code")
        station.scan("sn-0002", "SN-0009", "", "SN-0002", "SN-0002", "  SN-0003\r", "SN-0004")
        status, results = station.finish()
        self.assertEqual(status, 0, station.err())
        # Each went to the slot that had waited longest.
        self.assertEqual({slot: (r["unit"], r["name"]) for slot, r in results.items()},
                         {"A2": ("SN-0002", "U-SN-0002"), "A1": ("SN-0003", "U-SN-0003"),
                          "A3": ("SN-0004", "U-SN-0004")})
        err = station.err()
        self.assertIn("unit 'sn-0002' refused: it does not match --scan-pattern 'SN-[0-9]{4}'",
                      err)
        self.assertIn(f"unit 'SN-0009' refused: the ledger already holds it for "
                      f"'{address(0x999)}'", err)
        self.assertIn("unit 'SN-0002' refused: it was already scanned for slot A2", err)
        self.assertEqual(sorted(row["unit"] for row in self.rows()),
                         ["SN-0002", "SN-0003", "SN-0004", "SN-0009"])

    def test_a_hook_that_fails_or_hangs_is_noted_and_changes_no_result(self):
        self.profile.write_text('name = "Pump-{addr4}"\n')
        script = self.work / "hook.sh"
        script.write_text(f'if [ -e "{self.work}/once" ]; then exec sleep 30; fi\n'
                          f'touch "{self.work}/once"\necho "mes: refused" >&2\nexit 3\n')
        station = self.station("--count", "2", "--on-result", f"sh {script}",
                               "--on-result-timeout", "1")
        self.adapter("A1", 0x301)
        self.adapter("A2", 0x302)
        status, results = station.finish()
        self.assertEqual(status, 0, station.err())
        self.assertEqual({r["result"] for r in results.values()}, {"ok"})
        self.assertEqual(sorted(r["hook-message"] for r in results.values()),
                         ["sh did not end within 1 s and was stopped",
                          "sh failed with exit status 3: mes: refused"])
        self.assertEqual([row["result"] for row in self.rows()], ["ok", "ok"])

    def test_a_hook_that_hangs_holds_up_no_other_slots_work(self):
        self.profile.write_text('name = "Pump-{addr4}"\n')
        script = self.work / "hook.sh"
        script.write_text(f'[ -e "{self.work}/first" ] && exit 0\n'
                          f'touch "{self.work}/first"\n'
                          f'while [ ! -e "{self.work}/release" ]; do sleep 0.05; done\n')
        station = self.station("--count", "2", "--on-result", f"sh {script}")
        self.adapter("A1", 0x401)
        deadline = time.monotonic() + 30
        while not (self.work / "first").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue((self.work / "first").exists(), "the first hook ran")
        self.adapter("A2", 0x402)
        # A2's work and its row while A1's hook still runs.
        while len(self.rows()) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(self.rows()), 2, "A2's row waited for A1's hook")
        self.assertFalse((self.work / "release").exists())
        (self.work / "release").touch()
        status, results = station.finish()
        self.assertEqual(status, 0, station.err())
        self.assertEqual([results[s]["result"] for s in ("A1", "A2")], ["ok", "ok"])


if __name__ == "__main__":
    unittest.main()
