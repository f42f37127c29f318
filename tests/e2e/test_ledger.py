"""The ledger from the command line against the virtual adapter: a row per
adapter for write, default and restore with --ledger, `ledger list` in its
forms, a ledger of the first schema upgraded, and a ledger that must not be
touched."""

import csv
import hashlib
import io
import json
import sqlite3
import subprocess
import unittest
from pathlib import Path

from kestrune_e2e.file_events import IN_CLOSE_NOWRITE, FileEvents
from test_cli import ADDRESS, CliTest, mode
from test_pair import MASTER_ADDRESS_KEY, SLAVE_ADDRESS_KEY


class LedgerRows(CliTest):

    def list_rows(self, ledger, *args):
        result = self.cli.run("ledger", "--ledger", ledger, "list", "--json", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_write_default_and_restore_leave_one_whole_row_each(self):
        a = self.adapter()
        ledger = self.work / "line" / "ledger.sqlite3"
        profile = self.file("pump.toml", 'baud = 115200\nname = "Pump-7"\n')
        written = self.run_cli([a], "write", "--from", profile, "--ledger", ledger)
        self.run_cli([a], "--data-baud", "auto", "write", "name=Pump-7", "--ledger", ledger)
        self.run_cli([a], "--data-baud", "auto", "write", "name=Pump-8", "--dry-run", "--ledger",
                     ledger)
        self.run_cli([a], "--data-baud", "auto", "default", "--ledger", ledger)
        # The first write's backup holds the factory words that default wrote back. Its row
        # names it: two backups of one second sort by name the other way round.
        self.run_cli([a], "restore", self.list_rows(ledger)[0]["backup"], "--ledger", ledger)
        self.assertEqual(mode(ledger), 0o600)

        rows = self.list_rows(ledger)
        self.assertEqual([(r["command"], r["result"]) for r in rows],
                         [("write", "ok"), ("write", "unchanged"), ("default", "ok"),
                          ("restore", "unchanged")])
        first = rows[0]
        self.assertEqual(first["schema"], 1)
        self.assertEqual(first["address"], ADDRESS)
        self.assertEqual(first["firmware"], "1.07")
        self.assertEqual(first["port"], str(a.link))
        self.assertEqual(first["name"], "Pump-7")
        self.assertEqual(first["profile"], str(profile))
        self.assertEqual(first["profile-sha256"], hashlib.sha256(profile.read_bytes()).hexdigest())
        self.assertCountEqual(first["changes"], ["name", "baud"])
        self.assertFalse(first["pin-changed"])
        self.assertIn(first["backup"], written.stdout + written.stderr)
        self.assertNotIn("pin", first)
        self.assertEqual(rows[2]["pin-changed"], "pin" in rows[2]["changes"])
        self.assertEqual(len(self.list_rows(ledger, "--address", ADDRESS.lower())), 4)
        self.assertEqual(self.list_rows(ledger, "--address", "0002:5B:000000"), [])
        pushed = self.cli.run("ledger", "--ledger", ledger, "push", "--json")
        # A file ledger has no spool: nothing sent, waiting or set aside.
        self.assertEqual(json.loads(pushed.stdout),
                         {"schema": 1, "sent": 0, "waiting": 0, "refused": []})

        table = self.cli.run("ledger", "--ledger", ledger, "list").stdout.splitlines()
        self.assertEqual(len(table), 5, table)
        self.assertIn("default", table[3])
        self.assertIn("restore", table[4])

    def test_kestrune_ledger_stands_for_the_option_that_wins_when_given(self):
        a = self.adapter()
        variable, given = self.work / "variable.sqlite3", self.work / "given.sqlite3"
        env = {"KESTRUNE_LEDGER": str(variable)}
        self.run_cli([a], "write", "name=Pump-7", env=env)
        self.run_cli([a], "write", "name=Pump-8", "--ledger", given, env=env)
        listed = self.cli.run("ledger", "list", "--json", env=env)
        self.assertEqual([r["name"] for r in json.loads(listed.stdout)], ["Pump-7"])
        self.assertEqual([r["name"] for r in self.list_rows(given)], ["Pump-8"])

    def test_the_profile_digest_is_of_the_bytes_applied_when_the_file_changes_at_the_pin(self):
        def air(name, address_key):
            return self.adapter(name, "--air", self.work / "air", implementation=address_key)

        single = self.adapter()
        slave, master = air("slave", SLAVE_ADDRESS_KEY), air("master", MASTER_ADDRESS_KEY)
        for name, command in (("write", ["-p", single.link, "write"]),
                              ("pair", ["pair", "--slave", slave.link, "--master", master.link]),
                              ("station", ["-p", single.link, "station", "--count", "1"])):
            with self.subTest(command=name):
                ledger = self.work / f"{name}.sqlite3"
                profile = self.file(f"{name}.toml", 'name = "Pump-7"\n')
                applied = hashlib.sha256(profile.read_bytes()).hexdigest()
                events = FileEvents(profile, IN_CLOSE_NOWRITE)
                self.addCleanup(events.close)
                process = self.cli.start(*command, "--from", profile, "pin=-", "--ledger", ledger,
                                         stdin=subprocess.PIPE)
                events.wait("the profile read")
                profile.write_text('name = "Pump-8"\n')
                out, err = process.communicate("1234\n", timeout=120)
                self.assertEqual(process.returncode, 0, out + err)
                rows = self.list_rows(ledger)
                self.assertTrue(rows)
                for row in rows:
                    self.assertEqual((row["name"], row["profile-sha256"]), ("Pump-7", applied))

    def test_a_ledger_it_must_not_touch_stops_the_write_before_anything_is_sent(self):
        a = self.adapter()
        ledger = self.work / "newer.sqlite3"
        self.run_cli([a], "write", "name=Pump-7", "--ledger", ledger)
        with sqlite3.connect(ledger) as db:
            db.execute("PRAGMA journal_mode = DELETE")
            db.execute("PRAGMA user_version = 9")
        db.close()
        before = ledger.read_bytes()
        store = a.store_bytes()
        trace = a.trace()
        result = self.run_cli([a], "write", "name=Pump-9", "--ledger", ledger, expect=2)
        self.assertIn("schema version is 9, newer than this program's", result.stderr)
        self.assertEqual(ledger.read_bytes(), before)
        self.assertEqual(a.store_bytes(), store)
        self.assertEqual(a.trace(), trace)
        listed = self.cli.run("ledger", "--ledger", ledger, "list")
        self.assertEqual(listed.returncode, 1)
        self.assertIn("newer", listed.stderr)
        self.assertEqual(ledger.read_bytes(), before)

    def test_a_version_1_ledger_is_upgraded_with_its_rows_and_rows_are_found_by_unit(self):
        a = self.adapter()
        ledger = self.work / "ledger.sqlite3"
        with sqlite3.connect(ledger) as db:
            db.executescript(VERSION_1_LEDGER)
            db.execute(f"INSERT INTO results ({', '.join(VERSION_1_COLUMNS)}) VALUES "
                       f"({', '.join('?' * len(VERSION_1_COLUMNS))})", VERSION_1_ROW)
        db.close()
        self.run_cli([a], "write", "name=Pump-7", "--ledger", ledger)

        copy = Path(f"{ledger}.v1")
        self.assertEqual(mode(copy), 0o600)
        with sqlite3.connect(copy) as db:
            self.assertEqual(db.execute("PRAGMA user_version").fetchone(), (1,))
            self.assertEqual(db.execute("SELECT message FROM results").fetchall(), [("kept",)])
        db.close()
        rows = self.list_rows(ledger)
        self.assertEqual([(r["command"], r["message"], r["unit"], r["operator"]) for r in rows],
                         [("station", "kept", "", ""), ("write", rows[1]["message"], "", "")])
        self.assertEqual(rows[0]["seq"], 7)

        # Rows as a station with --scan and --operator stores them.
        columns = ", ".join(VERSION_1_COLUMNS)
        with sqlite3.connect(ledger) as db:
            self.assertEqual(db.execute("PRAGMA user_version").fetchone(), (3,))
            for unit in ("SN-4711", "=1+1", "SN-4711' OR '1'='1"):
                db.execute(f"INSERT INTO results ({columns}, unit, operator) SELECT {columns}, ?, "
                           "'Ann' FROM results WHERE id = 1", (unit,))
        db.close()
        found = self.list_rows(ledger, "--unit", "SN-4711")
        self.assertEqual([(r["unit"], r["operator"]) for r in found], [("SN-4711", "Ann")])
        self.assertEqual(self.list_rows(ledger, "--unit", "sn-4711"), [])
        listed = self.cli.run("ledger", "--ledger", ledger, "list", "--unit", "=1+1", "--csv")
        table = list(csv.reader(io.StringIO(listed.stdout)))
        self.assertEqual(table[0][-2:], ["unit", "operator"])
        self.assertEqual([row[-2:] for row in table[1:]], [["'=1+1", "Ann"]])
        shown = self.cli.run("ledger", "--ledger", ledger, "list", "--unit", "SN-4711")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        header, line = shown.stdout.splitlines()
        self.assertIn("UNIT", header.split())
        self.assertIn("SN-4711", line.split())
        refused = self.cli.run("ledger", "--ledger", ledger, "list", "--unit", "")
        self.assertEqual(refused.returncode, 2, refused.stderr)


# A ledger as the first schema's kestrune-cli made it.
VERSION_1_LEDGER = """
PRAGMA journal_mode = WAL;
CREATE TABLE results (
    id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL, station TEXT NOT NULL,
    slot TEXT NOT NULL, port TEXT NOT NULL, usb_id TEXT NOT NULL, usb_serial TEXT NOT NULL,
    usb_location TEXT NOT NULL, address TEXT NOT NULL, firmware TEXT NOT NULL,
    command TEXT NOT NULL, profile TEXT NOT NULL, profile_sha256 TEXT NOT NULL, seq INTEGER,
    name TEXT NOT NULL, result TEXT NOT NULL, changes TEXT NOT NULL,
    pin_changed INTEGER NOT NULL, message TEXT NOT NULL, backup TEXT NOT NULL,
    seconds REAL NOT NULL);
CREATE INDEX results_by_address ON results (address, id);
CREATE INDEX results_by_time ON results (time, id);
CREATE TABLE sequences (address TEXT PRIMARY KEY, seq INTEGER NOT NULL UNIQUE);
CREATE TABLE names (name TEXT PRIMARY KEY, address TEXT NOT NULL);
PRAGMA application_id = 1265847399;
PRAGMA user_version = 1;
"""
VERSION_1_COLUMNS = ("time", "station", "slot", "port", "usb_id", "usb_serial", "usb_location",
                     "address", "firmware", "command", "profile", "profile_sha256", "seq", "name",
                     "result", "changes", "pin_changed", "message", "backup", "seconds")
VERSION_1_ROW = ("2026-12-17T09:30:00Z", "line-1", "A1", "/dev/kestrune/A1", "0403:6001",
                 "FT1", "1-1.2", "0002:5B:000007", "1.07", "station", "", "", 7, "KS-0007",
                 "ok", "name baud", 0, "kept", "", 2.5)


if __name__ == "__main__":
    unittest.main()
