"""The ledger from the command line against the virtual adapter: a row per
adapter for write, default and restore with --ledger, `ledger list` in its
forms, and a ledger that must not be touched."""

import hashlib
import json
import sqlite3
import unittest

from test_cli import ADDRESS, CliTest, mode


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
        # The first write's backup holds the factory words that default wrote back.
        self.run_cli([a], "restore", self.cli.backups()[0], "--ledger", ledger)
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


if __name__ == "__main__":
    unittest.main()
