"""kestrune-cli pair against two virtual adapters that talk over the air
(`kestrune-adapter --air DIR`): what pair writes on each side, then text
typed on one adapter's data mode coming out of the other's."""

import json
import os
import re
import select
import termios
import time
import tty
import unittest

from kestrune_e2e import store
from test_cli import (CliTest, KEY_PEER_BDADDR, KEY_PIN_CODE, KEY_SPP_ROLE, KEY_UART_FORMAT,
                      peer_words)

SLAVE, MASTER = "0001:12:345678", "0003:99:000001"
SLAVE_ADDRESS_KEY = "&0001 = 0034 5678 0012 0001\n"
MASTER_ADDRESS_KEY = "&0001 = 0000 0001 0099 0003\n"
ROLE_MASTER = 4


def wait_for(condition, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(0.02)


class DataLine:
    """An adapter's pseudo-terminal opened as a host's serial port, raw, at a speed."""

    def __init__(self, path, speed):
        self.fd = os.open(str(path), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        attributes = termios.tcgetattr(self.fd)
        attributes[4] = attributes[5] = speed
        termios.tcsetattr(self.fd, termios.TCSANOW, attributes)

    def close(self):
        os.close(self.fd)

    def send(self, data):
        os.write(self.fd, data)

    def receive(self, count, timeout=5):
        data = b""
        deadline = time.monotonic() + timeout
        while len(data) < count and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                data += os.read(self.fd, 4096)
        return data


class Pair(CliTest):

    def air_adapter(self, name, implementation, *options, pace=False, air="air"):
        return self.adapter(name, "--air", self.work / air, *options,
                            implementation=implementation, pace=pace)

    def two_adapters(self, slave_keys="", pace=False, slave_options=(), air="air"):
        prefix = "" if air == "air" else air + "-"
        return (self.air_adapter(prefix + "slave", SLAVE_ADDRESS_KEY + slave_keys, *slave_options,
                                 pace=pace, air=air),
                self.air_adapter(prefix + "master", MASTER_ADDRESS_KEY, pace=pace, air=air))

    def pair(self, slave, master, *args, expect=0, **kwargs):
        result = self.cli.run("pair", "--slave", slave.link, "--master", master.link, *args,
                              **kwargs)
        self.assertEqual(result.returncode, expect,
                         f"pair {args}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}")
        return result

    def power_cycle(self, *adapters):
        for adapter in adapters:
            adapter.stop()
        for adapter in adapters:
            adapter.start()

    def test_a_pair_carries_text_both_ways_at_each_sides_data_baud(self):
        # The slave listens at 115200 and has its own PIN; the master at 9600.
        slave, master = self.two_adapters("&0295 = 01d8 0000 0000\n&0294 = 0035 0036 0037 0038\n")
        ledger = self.work / "line.sqlite3"
        result = self.pair(slave, master, "name=Pump-7", "--reset", "--ledger", ledger)
        self.assertIn(f"pair: {MASTER} -> {SLAVE}", result.stdout)
        self.assertEqual(len(self.cli.backups()), 2)
        rows = json.loads(self.cli.run("ledger", "--ledger", ledger, "list", "--json").stdout)
        self.assertEqual([(r["command"], r["address"], r["result"]) for r in rows],
                         [("pair", SLAVE, "ok"), ("pair", MASTER, "ok")])
        self.assertEqual([r["name"] for r in rows], ["Pump-7", "Pump-7"])

        shown = master.effective()
        self.assertEqual(shown[KEY_SPP_ROLE], [ROLE_MASTER])
        self.assertEqual(shown[KEY_PEER_BDADDR], peer_words(0x0001, 0x12, 0x345678))
        self.assertEqual(shown[KEY_PIN_CODE], store.text_words("5678"), "the slave's PIN copied")
        self.assertEqual(slave.effective()[KEY_UART_FORMAT], [0x01D8, 0, 0])
        wait_for(lambda: f"air: connected to {SLAVE}" in master.trace(), "connected after reset")

        # A cold reset comes back in link mode; data mode needs a power cycle.
        self.power_cycle(slave, master)
        wait_for(lambda: f"air: connected to {MASTER} (master)" in slave.trace(), "connected")
        to_slave = DataLine(slave.link, termios.B115200)
        to_master = DataLine(master.link, termios.B9600)
        self.addCleanup(to_slave.close)
        self.addCleanup(to_master.close)
        to_master.send(b"level 42 ok\r\n")
        self.assertEqual(to_slave.receive(13), b"level 42 ok\r\n")
        to_slave.send(b"ack from the pump\r\n")
        self.assertEqual(to_master.receive(19), b"ack from the pump\r\n")

    def test_a_proven_pair_carried_data_both_ways_and_a_dead_radio_fails_it(self):
        # The slave at 115200 8E1, the master at its factory 9600 8N1.
        slave, master = self.two_adapters("&0295 = 01d8 0002 0000\n")
        result = self.pair(slave, master, "--prove", "--json")
        sides = {side["side"]: side for side in json.loads(result.stdout)}
        for side in sides.values():
            self.assertEqual(side["result"], "ok", side)
            self.assertEqual(side["proof"]["bytes"], 512, side)
            self.assertGreater(side["proof"]["seconds"], side["proof"]["connect-seconds"])
        self.assertIn("warm reset: rebooting, RAM store kept", master.trace())
        self.assertIn(f"air: connected to {SLAVE}", master.trace())

        slave, master = self.two_adapters(pace=False, slave_options=("--air-dead",),
                                          air="dead-air")
        ledger = self.work / "dead.sqlite3"
        result = self.pair(slave, master, "--prove", "--json", "--ledger", ledger, expect=1)
        for side in json.loads(result.stdout):
            self.assertEqual(side["result"], "failed", side)
            self.assertEqual(side["message"], "no connection over the air within 10 s")
            self.assertEqual(side["proof"]["bytes"], 0)
        self.assertIn("pair failed; slave", result.stderr)
        rows = json.loads(self.cli.run("ledger", "--ledger", ledger, "list", "--json").stdout)
        self.assertEqual([(r["result"], r["message"]) for r in rows],
                         [("failed", "no connection over the air within 10 s")] * 2)

    def test_no_connection_with_another_pin_or_without_the_slave(self):
        slave, master = self.two_adapters()
        self.pair(slave, master, "--reset")
        wait_for(lambda: f"air: connected to {SLAVE}" in master.trace(), "connected")

        self.run_cli([slave], "write", "pin=9999", "--reset")
        wait_for(lambda: "the PIN differs" in master.trace(), "the master refused")
        self.assertIn(f"air: refused {MASTER}: the PIN differs", slave.trace())

        slave.stop()
        wait_for(lambda: "no such adapter on the air" in master.trace(), "the master calls on")
        after = master.trace().split("the PIN differs", 1)[1]
        self.assertNotIn("air: connected", after)

    def test_a_report_that_cannot_be_written_leaves_both_rows_in_the_ledger(self):
        slave, master = self.two_adapters()
        ledger = self.work / "line.sqlite3"
        result = self.pair(slave, master, "--report", "/dev/full", "--ledger", ledger,
                           "baud=38400", expect=1)
        self.assertIn("cannot write the report /dev/full", result.stderr)
        rows = json.loads(self.cli.run("ledger", "--ledger", ledger, "list", "--json").stdout)
        self.assertEqual([(r["address"], r["result"]) for r in rows],
                         [(SLAVE, "ok"), (MASTER, "ok")])

    def test_the_pairs_own_settings_are_refused_before_anything_is_sent(self):
        slave, master = self.two_adapters()
        role_file = self.file("role.toml", 'role = "master"\n')
        for args in (["role=master"], ["peer=0001:12:345678"], ["discoverable=off"],
                     ["--from", role_file]):
            with self.subTest(args=args):
                result = self.pair(slave, master, *map(str, args), expect=2)
                self.assertRegex(result.stderr, r"(role|peer|discoverable): pair sets it itself")
        for adapter in (slave, master):
            self.assertEqual(adapter.commands(), [])
            self.assertNotIn("AT+BTI1", adapter.trace())
        self.assertEqual(self.cli.backups(), [])

    def test_a_side_left_unreset_because_the_other_failed_is_not_reported_ok(self):
        slave = self.air_adapter("slave", SLAVE_ADDRESS_KEY, "--stuck-key", "0293")
        master = self.air_adapter("master", MASTER_ADDRESS_KEY)
        result = self.pair(slave, master, "name=Pump-7", "--reset", "--json", expect=1)
        sides = {side["side"]: side for side in json.loads(result.stdout)}
        self.assertEqual(sides["master"]["result"], "failed", sides["master"])
        self.assertIn("not reset", result.stderr)
        self.assertNotIn("cold reset", master.trace())

    def test_a_slave_killed_during_the_pair_fails_it_naming_both_backups(self):
        slave, master = self.two_adapters(pace=True)
        process = self.cli.start("--timeout", "2000", "pair", "--slave", slave.link,
                                 "--master", master.link, "name=Pump-7", "--reset")
        wait_for(lambda: len(self.cli.backups()) == 2 or process.poll() is not None,
                 "both backups")
        slave.kill()
        stdout, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 1, stdout + stderr)
        backups = self.cli.backups()
        self.assertEqual(len(backups), 2)
        failed = re.search(r"pair failed; .*", stderr)
        self.assertIsNotNone(failed, stderr)
        for backup in backups:
            self.assertIn(str(backup), failed.group(0))
            self.assertPrivateBackup(backup)


if __name__ == "__main__":
    unittest.main()
