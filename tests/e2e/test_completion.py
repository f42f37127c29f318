"""The bash completion of kestrune-cli (packaging/completion/kestrune-cli),
driven as bash drives it: COMP_WORDS and COMP_CWORD set, the function
called, COMPREPLY read. The commands and options come from the built
program's --help, the ports from its `ports`."""

import re
import shutil
import subprocess
import unittest

from kestrune_e2e import paths
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli

SCRIPT = paths.ROOT / "packaging" / "completion" / "kestrune-cli"
SPEEDS = ["1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400",
          "460800", "921600"]


def complete(*words, cwd=None):
    """COMPREPLY for the words typed so far; the last one is being completed."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              '_kestrune_cli; printf "%s\\n" "${COMPREPLY[@]}"')
    result = subprocess.run(["bash", "-c", script, "_", str(SCRIPT), str(paths.CLI), *words],
                            capture_output=True, text=True, timeout=60, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return [line for line in result.stdout.splitlines() if line]


def complete_line(line, cwd=None):
    """COMPREPLY for a line typed as a user types it: the words split as bash
    splits them, at spaces and at ":" and "=", which become words of their own."""
    words = [str(paths.CLI)]
    for token in line.split(" "):
        words += [piece for piece in re.split(r"([:=])", token) if piece] or [""]
    script = ('source "$1"; shift; COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}; shift; '
              'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
              '_kestrune_cli; printf "%s\\n" "${COMPREPLY[@]}"')
    result = subprocess.run(["bash", "-c", script, "_", str(SCRIPT), "kestrune-cli " + line,
                             *words], capture_output=True, text=True, timeout=60, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return [reply for reply in result.stdout.splitlines() if reply]


class Completion(unittest.TestCase):

    def setUp(self):
        self.work = paths.WORK / "completion" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)

    def test_commands_options_and_values(self):
        cases = [
            # words typed, the last being completed; what is offered
            ([""], ["ports", "read", "write", "diff", "default", "backup", "restore", "reset",
                    "station", "key", "pair", "ledger"]),
            (["re"], ["read", "restore", "reset"]),
            (["-p", "/dev/x", "key", ""], ["get", "set", "clear"]),
            (["--data-b"], ["--data-baud"]),
            (["-p", "/dev/x", "write", "--dry"], ["--dry-run"]),
            (["-p", "/dev/x", "read", "--show"], ["--show-pin"]),
            (["--data-baud", ""], ["auto"] + SPEEDS),
            (["--link-baud", "9"], ["9600", "921600"]),
            (["-p", "/dev/x", "key", "set", "0293", ""], []),
            (["-p", "/dev/x", "write", "ba"], ["baud="]),
            # "=" breaks words by default, so bash hands over "baud" "=" "".
            (["-p", "/dev/x", "write", "baud", "=", ""], SPEEDS),
            (["-p", "/dev/x", "write", "baud", "=", "11"], ["115200"]),
            (["-p", "/dev/x", "diff", "--from", "f.toml", "parity=e"], ["parity=even"]),
            (["-p", "/dev/x", "write", "flow-control", "=", ""], ["none", "rts-cts"]),
            # A subcommand takes its parents' options.
            (["-p", "/dev/x", "key", "get", "0293", "--st"], ["--stores"]),
            (["ledger", "list", "--led"], ["--ledger"]),
            (["ledger", "push", "--retry"], ["--retry-refused"]),
        ]
        for words, offered in cases:
            with self.subTest(" ".join(words)):
                self.assertEqual(complete(*words), offered)

    def test_files_after_from_backup_restore_and_report(self):
        for name in ("pump.toml", "pump-7.psr", "line.csv"):
            (self.work / name).write_text("")
        cases = [
            (["-p", "/dev/x", "write", "--from", "pu"], ["pump-7.psr", "pump.toml"]),
            (["-p", "/dev/x", "backup", "pump-"], ["pump-7.psr"]),
            (["-p", "/dev/x", "restore", "pump-"], ["pump-7.psr"]),
            (["--report", "li"], ["line.csv"]),
        ]
        for words, offered in cases:
            with self.subTest(" ".join(words)):
                self.assertEqual(sorted(complete(*words, cwd=self.work)), offered)
        # Backups are named by the address: bash breaks "0002:5B:..." at each
        # ":" and replaces only the part after the last one.
        (self.work / "0002:5B:12A1B2-20261217T080000Z.psr").write_text("")
        for line in ("-p /dev/x restore 0002:5B:12", "-p /dev/x write --from 0002:5B:12"):
            with self.subTest(line):
                self.assertEqual(complete_line(line, cwd=self.work),
                                 ["12A1B2-20261217T080000Z.psr"])
        self.assertEqual(complete_line("-p /dev/x restore 0002:5B:", cwd=self.work),
                         ["12A1B2-20261217T080000Z.psr"])

    def test_ports_are_those_the_program_lists(self):
        listed = subprocess.run([str(paths.CLI), "ports"], capture_output=True, text=True,
                                timeout=60).stdout.splitlines()
        # Each port's headline (device, location:, serial:) and its by-id
        # and by-path names.
        names = [word for line in listed if not line.startswith(" ") for word in line.split()]
        names += [line.split()[1] for line in listed
                  if line.startswith(("  by-id: ", "  by-path: "))]
        if not names:
            self.skipTest("this machine has no serial port")
        self.assertEqual(set(complete("-p", "")), set(names))
        first = names[0]
        self.assertIn(first, complete("--port", first[:-1]))

    def test_setting_names_are_those_read_shows_that_can_be_written(self):
        adapter = Adapter(self.work / "a", self.work / "a.pty", "--no-pace")
        (self.work / "a" / "store").mkdir(parents=True)
        adapter.start()
        self.addCleanup(adapter.stop)
        shown = Cli(self.work / "state").run("-p", adapter.link, "read").stdout
        names = re.findall(r"^([a-z-]+):", shown, re.M)
        # reconnect follows role and peer: write refuses it on its own.
        writable = [name + "=" for name in names
                    if name not in ("address", "firmware", "reconnect")]
        self.assertEqual(complete("-p", "/dev/x", "write", ""), writable)


if __name__ == "__main__":
    unittest.main()
