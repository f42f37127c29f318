"""kestrune-cli against the virtual adapter on pseudo-terminals: what it
prints, what lands in the adapter's store files, which chip commands the
adapter's trace shows, and how it fails.

Each test starts its own adapters (unpaced unless the line's speed is the
point) in a scratch directory of its own."""

import csv
import io
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import time
import unittest
from pathlib import Path

from kestrune_e2e import paths, store
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli
from kestrune_e2e.line import PacedLine

KEY_UART_CONFIG, KEY_DEEP_SLEEP, KEY_HANDSHAKE, KEY_SPP_ROLE = 0x01C2, 0x0229, 0x0290, 0x0291
KEY_DEVICE_NAME, KEY_PIN_CODE, KEY_UART_FORMAT, KEY_PEER_BDADDR = 0x0293, 0x0294, 0x0295, 0x0297
KEY_DEVICE_FLAGS = 0x0299
CONFIGURATION_KEYS = [KEY_UART_CONFIG, KEY_DEEP_SLEEP, KEY_HANDSHAKE, KEY_SPP_ROLE,
                      KEY_DEVICE_NAME, KEY_PIN_CODE, KEY_UART_FORMAT, KEY_PEER_BDADDR,
                      KEY_DEVICE_FLAGS]
PIN_LINKED_KEYS = list(range(0x02B3, 0x02BC))
PAIRED = "".join(f"&{key:04x} = 1111\n" for key in PIN_LINKED_KEYS)
FACTORY_NAME = "Wireless 2.4G RS-232"
ADDRESS = "0002:5B:12A1B2"
BACKUP_NAME = re.compile(r"^[0-9A-Fa-f:_-]+-\d{8}T\d{6}Z\.psr$")

FACTORY_SETTINGS = {
    "name": FACTORY_NAME, "baud": "9600", "parity": "none", "stop-bits": "1",
    "flow-control": "none", "role": "slave", "discoverable": "on", "reconnect": "off",
    "at-response": "off", "handshake": "off", "deep-sleep": "off", "address": ADDRESS,
    "firmware": "1.07",
}


def words(text):
    return store.text_words(text)


def chars(words):
    """A text key's characters, one a word."""
    return "".join(chr(w) for w in words)


def peer_words(nap, uap, lap):
    """KEY_PEER_BDADDR: LAP high, LAP low, UAP, NAP."""
    return [lap >> 16, lap & 0xFFFF, uap, nap]


def mode(path):
    return stat.S_IMODE(path.stat().st_mode)


class CliTest(unittest.TestCase):
    """A scratch directory, adapters started on demand, and the program."""

    def setUp(self):
        self.work = paths.WORK / "cli" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.cli = Cli(self.work / "state")

    def adapter(self, name="a", *options, implementation="", pace=False):
        workdir = self.work / name
        (workdir / "store").mkdir(parents=True)
        if implementation:
            (workdir / "store" / "implementation.psr").write_text(implementation)
        adapter = Adapter(workdir, self.work / f"{name}.pty", "--pace" if pace else "--no-pace",
                          *options)
        self.addCleanup(adapter.stop)
        return adapter.start()

    def file(self, name, text):
        path = self.work / name
        path.write_text(text)
        return path

    def run_cli(self, adapters, *args, expect=0, **kwargs):
        ports = [arg for a in adapters for arg in ("-p", a.link)]
        result = self.cli.run(*ports, *args, **kwargs)
        self.assertEqual(result.returncode, expect,
                         f"kestrune-cli {' '.join(map(str, args))}\n"
                         f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
        return result

    def backup_paths(self, result):
        """The backup paths the program printed, each as often as printed."""
        folder = str(self.cli.state_home / "kestrune" / "backups")
        return re.findall(re.escape(folder) + r"/\S+\.psr", result.stdout + result.stderr)

    def assertPrivateBackup(self, path):
        self.assertTrue(path.exists(), path)
        self.assertEqual(path.parent, self.cli.state_home / "kestrune" / "backups")
        self.assertRegex(path.name, BACKUP_NAME)
        self.assertEqual(mode(path), 0o600, path)


class Reading(CliTest):

    def test_read_shows_the_factory_set_as_text_and_json(self):
        a = self.adapter()
        text = self.run_cli([a], "read").stdout
        shown = dict(re.findall(r"^\s*([a-z-]+)\s*:\s*(.*?)\s*$", text, re.M))
        for name, value in FACTORY_SETTINGS.items():
            self.assertEqual(shown.get(name, "").strip('"'), value, f"{name} in:\n{text}")
        self.assertEqual(shown.get("pin"), "set, 4 characters")
        factory_pin = chars(a.factory()[KEY_PIN_CODE])
        self.assertNotIn(factory_pin, text)

        got = json.loads(self.run_cli([a], "--json", "read").stdout)
        self.assertEqual({name: str(got.get(name)) for name in FACTORY_SETTINGS},
                         FACTORY_SETTINGS)
        self.assertIsNone(got["pin"])
        self.assertEqual(got["pin-length"], 4)
        # Numbers as JSON numbers.
        self.assertEqual((got["baud"], got["stop-bits"]), (9600, 1))
        got = json.loads(self.run_cli([a], "--json", "read", "--show-pin").stdout)
        self.assertEqual(got["pin"], factory_pin)
        self.assertEqual(a.keys_commanded("write") + a.keys_commanded("clear"), [])


def readme_examples():
    """The kestrune-cli command lines of the README's Command line section,
    continuation lines joined."""
    text = (paths.ROOT / "README.md").read_text()
    section = text.split("## Command line", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"(?:^    .*\n?)+", section, re.M)
    commands = []
    for block in blocks:
        joined = re.sub(r"\\\n\s*", "", block)
        commands += [line.strip() for line in joined.splitlines()
                     if line.strip().startswith("kestrune-cli ")]
    return commands


def firmware_words(text):
    """The firmware key: two characters a word, low byte first."""
    data = text.encode() + (b"\0" if len(text) % 2 else b"")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


class Readme(CliTest):

    def test_every_example_runs_as_written(self):
        examples = readme_examples()
        # Each example as the README gives it, what its output must hold.
        expected = [
            ("read", f'name: "{FACTORY_NAME}"'),
            ("write --from pump.toml name=Pump-7 --report line.csv", '-> "Pump-7"'),
            ("backup pump-7.psr", "backup: pump-7.psr"),
            ("restore pump-7.psr", "no changes"),
            ("pair --slave /dev/ttyUSB0 --master /dev/ttyUSB1 baud=115200 --reset", "pair: "),
        ]
        self.assertEqual(len(examples), len(expected), examples)
        for number, (example, (tail, shown)) in enumerate(zip(examples, expected)):
            with self.subTest(example):
                self.assertTrue(example.endswith(tail), example)
                argv = shlex.split(example)
                # "-p /dev/ttyUSB1 ... -p /dev/ttyUSB7": the ports between too.
                if "..." in argv:
                    at = argv.index("...")
                    argv[at:at + 1] = [w for n in range(2, 7) for w in ("-p", f"/dev/ttyUSB{n}")]
                devices = [w for w in argv if w.startswith("/dev/ttyUSB")]
                # Each its own address, as real adapters have (a pair needs two).
                adapters = {d: self.adapter(f"ex{number}-{d.rsplit('/', 1)[-1]}",
                                            implementation=f"&0001 = 0000 {i + 1:04x} 0012 0001\n")
                            for i, d in enumerate(devices)}
                cwd = self.work / f"ex{number}"
                cwd.mkdir()
                (cwd / "pump.toml").write_text('baud = 115200\npeer = "none"\n')
                if "restore" in argv:
                    self.run_in(cwd, ["-p", "/dev/ttyUSB0", "backup", "pump-7.psr"], adapters)
                result = self.run_in(cwd, argv[1:], adapters)
                self.assertIn(shown, result.stdout)
                if "write" in argv:
                    for a in adapters.values():
                        kept = a.effective()
                        self.assertEqual(kept[KEY_DEVICE_NAME], words("Pump-7"), a.link)
                        self.assertEqual(kept[KEY_UART_FORMAT][0], 0x01D8, a.link)
                    with open(cwd / "line.csv", newline="") as rows:
                        table = list(csv.reader(rows))
                    self.assertEqual(len(table), 1 + len(adapters))
                    self.assertEqual({row[5] for row in table[1:]}, {"ok"})

    def run_in(self, cwd, args, adapters):
        args = [str(adapters[a].link) if a in adapters else a for a in args]
        result = subprocess.run([str(self.cli.program), *args], cwd=cwd, capture_output=True,
                                text=True, timeout=120, env=self.cli.environment(),
                                stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, f"{args}\n{result.stdout}\n{result.stderr}")
        return result


class Help(CliTest):

    def test_each_option_reads_on_its_own_line_and_ledger_list_tells_its_formats(self):
        top = self.cli.run("--help").stdout
        listed = top.split("Subcommands:", 1)[1].split("\n\n", 1)[0]
        paths = [[name] for name in re.findall(r"^  (\S+)", listed, re.M)]
        paths += [["key", "get"], ["ledger", "list"], ["ledger", "push"]]
        for path in paths:
            with self.subTest(" ".join(path)):
                shown = self.cli.run(*path, "--help")
                self.assertEqual(shown.returncode, 0, shown.stderr)
                # An option's rule belongs in its description, not beside its name.
                self.assertNotRegex(shown.stdout, r"(?m)^  -.*\b(Needs|Excludes):")
        shown = self.cli.run("ledger", "list", "--help").stdout
        self.assertIn("--csv gives CSV", shown)
        self.assertIn("--json", shown)


class FromFiles(CliTest):

    def test_each_from_takes_one_file_settings_around_it_later_files_win(self):
        first = self.file("first.toml", 'name = "First"\nhandshake = "on"\n')
        second = self.file("second.toml", 'name = "Second"\ndeep-sleep = "on"\n')
        cases = [
            # arguments, name and handshake and deep-sleep afterwards
            (["--from", first], "First", [1], [0]),
            (["--from", first, "name=Pump-7"], "Pump-7", [1], [0]),
            (["name=Pump-7", "--from", first], "Pump-7", [1], [0]),
            (["--from", first, "--from", second], "Second", [1], [1]),
            (["--from", second, "--from", first, "deep-sleep=off"], "First", [1], [0]),
        ]
        for number, (args, name, handshake, deep_sleep) in enumerate(cases):
            with self.subTest(" ".join(map(str, args))):
                a = self.adapter(f"case{number}")
                self.run_cli([a], "write", *args)
                kept = a.effective()
                self.assertEqual((chars(kept[KEY_DEVICE_NAME]), kept[KEY_HANDSHAKE],
                                  kept[KEY_DEEP_SLEEP]), (name, handshake, deep_sleep))
        result = self.run_cli([a], "diff", "--from", first, "nam=1", expect=2)
        self.assertIn("nam", result.stderr)
        self.assertNotIn("does not exist", result.stderr)


class OutputRules(CliTest):

    def test_quiet_keeps_the_data_that_was_asked_for(self):
        a = self.adapter()
        for args in (["read"], ["key", "get", "0293"], ["diff", "name=Pump-7"],
                     ["diff", f"name={FACTORY_NAME}"]):
            with self.subTest(" ".join(args)):
                loud = self.run_cli([a], *args)
                quiet = self.run_cli([a], "-q", *args)
                self.assertNotEqual(loud.stdout.strip(), "")
                self.assertEqual(quiet.stdout, loud.stdout)
        ports = self.cli.run("ports"), self.cli.run("-q", "ports")
        self.assertEqual([r.returncode for r in ports], [0, 0])
        self.assertEqual(ports[0].stdout, ports[1].stdout)
        # Notes, change lines and the backup path are not data: gone with -q.
        result = self.run_cli([a], "-q", "write", "name=Pump-7", "baud=19200")
        self.assertEqual((result.stdout, result.stderr), ("", ""))

    def test_every_json_object_carries_the_schema(self):
        a, b = self.adapter("a"), self.adapter("b")
        saved = self.work / "saved.psr"
        commands = [
            ["read"], ["diff", "name=Pump-7"], ["write", "name=Pump-7"], ["backup", saved],
            ["restore", saved], ["default"], ["reset"], ["key", "get", "0293"],
            ["key", "set", "1234", "0001"], ["key", "clear", "1234"],
        ]
        for args in commands:
            with self.subTest(" ".join(map(str, args))):
                got = json.loads(self.run_cli([a], "--json", *args).stdout)
                self.assertEqual(got.get("schema"), 1, got)
        got = json.loads(self.run_cli([a, b], "--json", "read").stdout)
        self.assertEqual([item.get("schema") for item in got], [1, 1])
        got = json.loads(self.cli.run("--json", "ports").stdout)
        self.assertEqual(got.get("schema"), 1, got)

    def test_a_dry_run_in_the_report_does_not_read_as_a_write(self):
        a = self.adapter()
        report = self.work / "report.csv"
        self.run_cli([a], "--report", report, "write", "--dry-run", "name=Pump-8")
        with open(report, newline="") as rows:
            header, row = list(csv.reader(rows))
        self.assertEqual(row[header.index("command")], "write --dry-run")
        self.assertEqual(a.keys_commanded("write"), [])

    def test_a_report_fifo_that_nothing_reads_is_refused_at_start_one_read_takes_the_rows(self):
        fifo = self.work / "report.fifo"
        os.mkfifo(fifo)
        profile = self.file("pump.toml", 'name = "Pump-7"\n')
        for args in (["-p", "/dev/null", "write", "name=Pump-7"],
                     ["pair", "--slave", "/dev/null", "--master", "/dev/zero"],
                     ["-p", "/dev/null", "station", "--from", profile, "--count", "1"]):
            with self.subTest(command=args[:3]):
                # The time-out guards against the hang; it measures nothing.
                result = self.cli.run("--report", fifo, *args, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(f"cannot open the report {fifo}: nothing reads that FIFO",
                              result.stderr)

        a = self.adapter()
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        self.run_cli([a], "--report", fifo, "read")
        header, row = list(csv.reader(io.StringIO(os.read(reader, 65536).decode())))
        self.assertEqual(header[:2], ["time", "port"])
        self.assertEqual(row[header.index("address")], ADDRESS)

    def test_the_report_and_the_ledger_say_the_same_result_of_each_run(self):
        a = self.adapter()
        report = self.work / "report.csv"
        ledger = self.work / "ledger.sqlite3"
        # The second write finds the name already written: nothing changes.
        for _ in range(2):
            self.run_cli([a], "--report", report, "write", "name=Pump-8", "--ledger", ledger)
        with open(report, newline="") as rows:
            header, *rows = list(csv.reader(rows))
        reported = [row[header.index("result")] for row in rows]
        self.assertEqual(reported, ["ok", "unchanged"])
        listed = self.cli.run("ledger", "--ledger", ledger, "list", "--json")
        self.assertEqual([row["result"] for row in json.loads(listed.stdout)], reported)
        # --json keeps its two words.
        got = json.loads(self.run_cli([a], "--json", "write", "name=Pump-8").stdout)
        self.assertEqual(got["result"], "ok")

    def test_json_of_a_device_text_that_is_not_utf8_replaces_the_byte(self):
        a = self.adapter("odd", implementation="&0293 = 0041 00e9\n")  # "A" and a Latin-1 byte
        result = self.run_cli([a], "--json", "read")
        self.assertEqual(json.loads(result.stdout)["name"], "A\ufffd")

    def test_report_cells_a_spreadsheet_would_run_get_a_quote(self):
        for number, lead in enumerate("=+-@"):
            with self.subTest(lead):
                firmware = lead + "1.07"
                words_text = " ".join(f"{w:04x}" for w in firmware_words(firmware))
                a = self.adapter(f"case{number}", implementation=f"&02b2 = {words_text}\n")
                report = self.work / f"report{number}.csv"
                self.run_cli([a], "--report", report, "read")
                with open(report, newline="") as rows:
                    header, row = list(csv.reader(rows))
                self.assertEqual(row[header.index("firmware")], "'" + firmware)


class Writing(CliTest):

    def test_a_one_setting_write_writes_one_key_and_keeps_the_pairings(self):
        a = self.adapter(implementation=PAIRED)
        factory_pin = chars(a.factory()[KEY_PIN_CODE])
        result = self.run_cli([a], "write", "name=Pump-7", f"pin={factory_pin}")
        self.assertEqual(a.keys_commanded("write"), [KEY_DEVICE_NAME])
        self.assertEqual(a.keys_commanded("clear"), [])
        self.assertIn(f'name: "{FACTORY_NAME}" -> "Pump-7"', result.stdout)
        kept = a.implementation()
        self.assertEqual(kept[KEY_DEVICE_NAME], words("Pump-7"))
        self.assertEqual({key: kept.get(key) for key in PIN_LINKED_KEYS},
                         {key: [0x1111] for key in PIN_LINKED_KEYS})

        # The old words of what was written, and nothing else, in a private file.
        printed = self.backup_paths(result)
        self.assertEqual(len(set(printed)), 1, result.stdout + result.stderr)
        backup = self.cli.backups()
        self.assertEqual([str(path) for path in backup], printed[:1])
        self.assertPrivateBackup(backup[0])
        self.assertEqual(store.parse(backup[0].read_text()), {KEY_DEVICE_NAME: words(FACTORY_NAME)})

        # The same write again has nothing to write.
        self.run_cli([a], "write", "name=Pump-7")
        self.assertEqual(a.keys_commanded("write"), [KEY_DEVICE_NAME])

    def test_a_pin_change_clears_the_pairings_with_a_warning(self):
        a = self.adapter(implementation=PAIRED)
        result = self.run_cli([a], "write", "pin=-", input="9876\n")
        self.assertEqual(a.keys_commanded("write"), [KEY_PIN_CODE])
        self.assertEqual(a.keys_commanded("clear"), PIN_LINKED_KEYS)
        kept = a.implementation()
        self.assertEqual(kept[KEY_PIN_CODE], words("9876"))
        self.assertEqual([key for key in PIN_LINKED_KEYS if key in kept], [])
        output = result.stdout + result.stderr
        self.assertIn("pin: changed", result.stdout)
        self.assertIn("pair", output.replace("pin: changed", ""))
        self.assertNotIn("9876", output)
        [backup] = self.cli.backups()
        self.assertPrivateBackup(backup)
        self.assertEqual(list(store.parse(backup.read_text())), [KEY_PIN_CODE])

    def test_the_pair_again_warning_only_when_a_new_pin_was_stored_and_pairings_went(self):
        cases = [
            # what, arguments, pairings cleared, warned
            ("default, the PIN as it is", ["default"], True, False),
            ("default, another PIN before", ["default"], True, True),
            ("default --keep-pairings", ["default", "--keep-pairings"], False, False),
            ("write of a new PIN", ["write", "pin=5555"], True, True),
            ("write of the same PIN", ["write", "pin=5555", "name=Pump-7"], False, False),
        ]
        for number, (what, args, cleared, warned) in enumerate(cases):
            with self.subTest(what):
                pin = "&0294 = 0035 0035 0035 0035\n" if "another" in what or "same" in what \
                    else ""
                a = self.adapter(f"case{number}", implementation=PAIRED + pin)
                result = self.run_cli([a], *args)
                self.assertEqual(a.keys_commanded("clear"), PIN_LINKED_KEYS if cleared else [])
                self.assertEqual("pair again" in result.stderr, warned, result.stderr)

    def test_role_peer_and_flags_move_together(self):
        master_with_peer = "&0291 = 0004\n&0297 = 004d 5e6f 003c 1a2b\n&0299 = 493d\n"
        cases = [
            # what, implementation store, settings, keys expected afterwards
            ("a peer with the master role given", "", ["role=master", "peer=1A2B:3C:4D5E6F"],
             {KEY_SPP_ROLE: [4], KEY_PEER_BDADDR: peer_words(0x1A2B, 0x3C, 0x4D5E6F),
              KEY_DEVICE_FLAGS: [0x493D]}),
            ("a peer in the current master role", "&0291 = 0004\n&0299 = 483c\n",
             ["peer=0001:02:030405"],
             {KEY_SPP_ROLE: [4], KEY_PEER_BDADDR: peer_words(0x0001, 0x02, 0x030405),
              KEY_DEVICE_FLAGS: [0x493D]}),
            ("peer=none keeps the address, clears reconnect", master_with_peer, ["peer=none"],
             {KEY_SPP_ROLE: [4], KEY_PEER_BDADDR: peer_words(0x1A2B, 0x3C, 0x4D5E6F),
              KEY_DEVICE_FLAGS: [0x483C]}),
            ("role=slave clears reconnect, keeps discoverable off", master_with_peer,
             ["role=slave"], {KEY_SPP_ROLE: [5], KEY_DEVICE_FLAGS: [0x483C]}),
            ("role=slave with discoverable=on", master_with_peer,
             ["role=slave", "discoverable=on"], {KEY_SPP_ROLE: [5], KEY_DEVICE_FLAGS: [0x483E]}),
            ("discoverable=off alone", "", ["discoverable=off"], {KEY_DEVICE_FLAGS: [0x483C]}),
            ("at-response=on keeps every other bit", "&0299 = 4bfe\n", ["at-response=on"],
             {KEY_DEVICE_FLAGS: [0x0BFE]}),
        ]
        for number, (what, implementation, settings, expected) in enumerate(cases):
            with self.subTest(what):
                a = self.adapter(f"case{number}", implementation=implementation)
                before = a.effective()
                self.run_cli([a], "write", *settings)
                after = a.effective()
                self.assertEqual({key: after.get(key) for key in expected}, expected)
                changed = {key for key, value in expected.items() if before.get(key) != value}
                self.assertEqual(sorted(a.keys_commanded("write")), sorted(changed))
                self.assertEqual({k: v for k, v in after.items() if k not in expected},
                                 {k: v for k, v in before.items() if k not in expected})

    def test_bad_input_exits_2_and_sends_nothing_to_any_adapter(self):
        a, b = self.adapter("a"), self.adapter("b")
        files = {
            "bad-value.toml": 'name = "Pump-7"\nbaud = 1234\n',
            "read-only.toml": 'firmware = "2.00"\n',
            "unknown.toml": 'name = "Pump-7"\n\ncolour = "red"\n',
            "malformed.psr": "// a backup\n&0291 = 0005\n&0293 = 0057 zz\n",
            "duplicated.psr": "&0291 = 0005\n&0299 = 483e\n&0291 = 0004\n",
            "foreign-key.psr": "&0291 = 0005\n&1234 = 0001\n",
        }
        for name, text in files.items():
            self.file(name, text)
        f = {name: str(self.work / name) for name in files}
        cases = [
            # arguments, what the message must name
            (["write", "name=" + "x" * 41], "name"),
            (["write", "pin=" + "1" * 17], "pin"),
            (["write", "baud=1234"], "baud"),
            (["write", "peer=zz"], "peer"),
            (["write", "role=captain"], "role"),
            (["write", "colour=red"], "colour"),
            (["write", f"address={ADDRESS}"], "address"),
            (["write", "name=Pump-7", "stop-bits=3"], "stop-bits"),
            (["write", "--from", f["bad-value.toml"]], f["bad-value.toml"] + ":2"),
            (["write", "--from", f["read-only.toml"]], f["read-only.toml"] + ":1"),
            (["write", "--from", f["unknown.toml"]], f["unknown.toml"] + ":3"),
            (["restore", f["malformed.psr"]], f["malformed.psr"] + ":3"),
            (["restore", f["duplicated.psr"]], f["duplicated.psr"] + ":3"),
            (["restore", f["foreign-key.psr"]], f["foreign-key.psr"] + ":2"),
            (["key", "set", "0293", "1g"], "words"),
            (["--data-baud", "1234", "read"], "--data-baud"),
        ]
        untouched = (a.store_bytes(), b.store_bytes())
        for args, named in cases:
            with self.subTest(" ".join(args)):
                result = self.run_cli([a, b], *args, expect=2)
                self.assertIn(named, result.stderr)
                self.assertEqual((a.store_bytes(), b.store_bytes()), untouched)
                for adapter in (a, b):
                    self.assertNotIn(" rx ", adapter.trace())
        self.assertEqual(self.cli.backups(), [])

    def test_verification_catches_a_key_that_reads_back_different(self):
        # A worn cell: the chip answers OK to the name's write and keeps the old one.
        a = self.adapter("a", "--stuck-key", "0293")
        result = self.run_cli([a], "write", "name=Pump-7", "handshake=on", expect=1)
        # A person reads the name as text; the key and its words follow.
        self.assertIn(f'verifying &0293 (name) failed: the name reads back "{FACTORY_NAME}" '
                      f'instead of "Pump-7" (words 0057 0069 ', result.stdout + result.stderr)
        self.assertIn("instead of 0050 0075 006d 0070 002d 0037)", result.stdout + result.stderr)
        # The remaining rows still ran.
        self.assertEqual(a.effective()[KEY_HANDSHAKE], [1])
        self.assertEqual(a.effective()[KEY_DEVICE_NAME], words(FACTORY_NAME))
        printed = self.backup_paths(result)
        self.assertGreaterEqual(len(printed), 2, "the backup path is repeated")
        self.assertEqual(len(set(printed)), 1)


class BackupAndRestore(CliTest):

    def test_a_write_names_its_backup_without_colons_and_both_names_restore(self):
        a = self.adapter()
        original = a.effective()
        written = self.run_cli([a], "write", "name=Pump-7", "baud=115200")
        [backup] = set(self.backup_paths(written))
        backup = Path(backup)
        # A name a FAT stick and a Windows share take.
        self.assertRegex(backup.name, r"^0002-5B-12A1B2-\d{8}T\d{6}Z\.psr$")
        # A backup made before, named with the address's colons, still restores.
        older = backup.with_name(ADDRESS + "-20261201T080000Z.psr")
        shutil.copy(backup, older)
        for path in (backup, older):
            with self.subTest(path.name):
                self.run_cli([a], "write", "name=Other-1")
                self.run_cli([a], "restore", path)
                self.assertEqual({key: a.effective()[key] for key in CONFIGURATION_KEYS},
                                 {key: original[key] for key in CONFIGURATION_KEYS})

    def test_restore_of_a_backup_brings_the_store_back_word_for_word(self):
        a = self.adapter(implementation="&0290 = 0001\n")
        original = a.effective()
        saved = self.work / "before.psr"
        self.run_cli([a], "backup", saved)
        self.assertEqual(mode(saved), 0o600)
        lines = saved.read_text().splitlines()
        self.assertRegex(lines[0], rf"^// kestrune-cli backup of {ADDRESS}, firmware 1\.07, "
                                   r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        kept = store.parse(saved.read_text())
        self.assertEqual(set(kept) & set(PIN_LINKED_KEYS), set())
        self.assertEqual({key: kept.get(key) for key in CONFIGURATION_KEYS},
                         {key: original[key] for key in CONFIGURATION_KEYS})

        self.run_cli([a], "write", "name=Pump-7", "pin=4321", "baud=115200", "parity=even",
                     "flow-control=rts-cts", "role=master", "peer=1A2B:3C:4D5E6F",
                     "handshake=off", "deep-sleep=on")
        self.assertNotEqual({key: a.effective()[key] for key in CONFIGURATION_KEYS},
                            {key: original[key] for key in CONFIGURATION_KEYS})
        self.run_cli([a], "restore", saved)
        self.assertEqual({key: a.effective()[key] for key in CONFIGURATION_KEYS},
                         {key: original[key] for key in CONFIGURATION_KEYS})
        # Restored, nothing differs: a second restore writes nothing.
        writes = len(a.keys_commanded("write"))
        self.run_cli([a], "restore", saved)
        self.assertEqual(len(a.keys_commanded("write")), writes)

        # A chip's full key file, foreign keys and all, with --any-key.
        self.run_cli([a], "restore", "--any-key", self.file("full.psr", "&1234 = 0001 abcd\n"))
        self.assertEqual(a.implementation()[0x1234], [0x0001, 0xABCD])


class SeveralAdapters(CliTest):

    def test_one_adapter_killed_mid_write_fails_alone(self):
        adapters = [self.adapter(f"a{i}", pace=True) for i in range(4)]
        victim = adapters[2]
        profile = self.file("profile.toml", 'name = "Line-3"\npin = "2468"\nbaud = 19200\n'
                                            'parity = "odd"\nflow-control = "rts-cts"\n'
                                            'handshake = "on"\ndeep-sleep = "on"\n')
        report = self.work / "report.csv"
        ports = [arg for a in adapters for arg in ("-p", a.link)]
        process = self.cli.start(*ports, "--timeout", "2000", "--report", report, "write",
                                 "--from", profile)
        try:
            deadline = time.monotonic() + 60
            while not victim.keys_commanded("write"):
                self.assertIsNone(process.poll(), "the write ended before the kill")
                self.assertLess(time.monotonic(), deadline, "no write reached the victim")
                time.sleep(0.02)
            victim.kill()
            stdout, stderr = process.communicate(timeout=120)
        finally:
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
                process.wait()
        self.assertEqual(process.returncode, 1, stdout + stderr)
        for a in adapters:
            if a is victim:
                continue
            kept = a.effective()
            self.assertEqual(kept[KEY_DEVICE_NAME], words("Line-3"), a.link)
            self.assertEqual(kept[KEY_PIN_CODE], words("2468"), a.link)
            self.assertEqual(kept[KEY_UART_FORMAT], [79, 1, 0], a.link)
            self.assertEqual(kept[KEY_HANDSHAKE], [1], a.link)

        summary = [line for line in stdout.splitlines() if str(victim.link) in line]
        self.assertTrue(any("failed" in line for line in summary), stdout)
        with open(report, newline="") as rows:
            table = list(csv.reader(rows))
        header, rows = table[0], table[1:]
        self.assertIn("port", header)
        self.assertIn("result", header)
        results = {row[header.index("port")]: row[header.index("result")] for row in rows}
        self.assertEqual(results, {str(a.link): "failed" if a is victim else "ok"
                                   for a in adapters})
        # The victim died long before its handshake row: the report must not
        # claim it changed.
        changed = {row[header.index("port")]: row[header.index("changed")].split()
                   for row in rows}
        for a in adapters:
            self.assertEqual("handshake" in changed[str(a.link)], a is not victim, changed)


class LineSpeeds(CliTest):

    def test_data_baud_auto_finds_115200_on_a_strict_adapter(self):
        a = self.adapter("a", "--strict-baud", implementation="&0295 = 01d8 0000 0000\n")
        # At the default 9600 the switch is noise and no link comes up.
        self.run_cli([a], "--timeout", "1500", "read", expect=1)
        self.assertNotIn("switching to link mode", a.trace())
        result = self.run_cli([a], "--timeout", "1500", "--data-baud", "auto", "--json", "read")
        self.assertIn("115200", result.stdout + result.stderr)
        self.assertEqual(str(json.loads(result.stdout)["baud"]), "115200")
        self.assertEqual(a.trace().count("AT+BTI1: switching to link mode"), 1)

    def test_data_baud_auto_on_an_adapter_already_in_configuration_mode(self):
        a = self.adapter("a", "--mode", "link")
        result = self.run_cli([a], "--data-baud", "auto", "read")
        self.assertIn("already in configuration mode", result.stdout)
        self.assertNotRegex(result.stdout, r"data baud: \d")
        got = json.loads(self.run_cli([a], "--data-baud", "auto", "--json", "read").stdout)
        self.assertIsNone(got["data-baud"])
        self.assertNotIn("AT+BTI1", a.trace())

    def test_a_255_word_key_at_9600_bit_s(self):
        # Paced both ways: the frame of 255 words takes its 0.6 s on the line
        # and its acknowledgement comes after that.
        a = self.adapter("a", pace=True)
        line = PacedLine(a.link).start()
        self.addCleanup(line.stop)
        value = [(i * 0x0101) & 0xFFFF for i in range(255)]
        result = self.cli.run("-p", line.path, "key", "set", "1234",
                              *[f"{w:04x}" for w in value])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(a.implementation()[0x1234], value)
        self.assertEqual(a.keys_commanded("write"), [0x1234])
        result = self.cli.run("-p", line.path, "key", "get", "1234")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        shown = [int(w, 16) for w in re.findall(r"\b[0-9a-fA-F]{4}\b", result.stdout)]
        self.assertEqual(shown[-255:], value)

if __name__ == "__main__":
    unittest.main()
