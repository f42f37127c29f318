"""The station's board on a terminal: a tmux pane of a known width, its
screen read back row by row while virtual adapters come and the pane is
resized. What the screen shows, not what the program wrote, is checked."""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from kestrune_e2e import paths
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli


def address(lap):
    return f"0002:5B:{lap:06X}"


class Pane:
    """A command in a tmux server of its own, in a window of a set size."""

    def __init__(self, command, columns, rows=40):
        self.folder = tempfile.mkdtemp(prefix="kestrune-tmux-")
        self.socket = os.path.join(self.folder, "socket")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "board", "-x", str(columns),
                  "-y", str(rows), command)
        self.tmux("set-option", "-t", "board", "remain-on-exit", "on")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True, text=True,
                              capture_output=True, timeout=30).stdout

    def resize(self, columns):
        self.tmux("resize-window", "-t", "board", "-x", str(columns))

    def width(self):
        return int(self.tmux("display-message", "-p", "-t", "board", "#{pane_width}"))

    def rows(self, joined=False):
        """The screen's rows; joined: rows the terminal wrapped, as one."""
        out = self.tmux("capture-pane", "-p", "-t", "board", *(["-J"] if joined else []))
        return [row.rstrip() for row in out.splitlines()]

    def wait(self, predicate, what, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows()
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError(f"the screen never showed {what}:\n" + "\n".join(rows))
            time.sleep(0.05)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.folder, ignore_errors=True)


@unittest.skipUnless(shutil.which("tmux"), "needs tmux (scripts/setup.sh installs it)")
class StationBoardTest(unittest.TestCase):

    def setUp(self):
        self.work = paths.WORK / "station-board" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.slots = self.work / "slots"
        self.slots.mkdir(parents=True)
        self.cli = Cli(self.work / "state")
        self.profile = self.work / "profile.toml"
        self.profile.write_text('name = "Pump-7"\n')
        # Long enough that a result line with its label path is wider than
        # the pane.
        deep = self.work / ("a-folder-of-labels-for-the-customer-order-" + "x" * 40)
        self.label = deep / "label.txt"
        self.label.parent.mkdir(parents=True)
        self.label.write_text("{name} {addr}\n")
        self.labels = deep / "labels"

    def start(self, columns):
        env = self.cli.environment({"TERM": "tmux-256color"})
        command = " ".join(shlex.quote(str(part)) for part in [
            "env", "-i", *(f"{k}={v}" for k, v in env.items() if k in
                           ("PATH", "HOME", "TERM", "XDG_STATE_HOME", "ASAN_OPTIONS",
                            "UBSAN_OPTIONS", "LANG", "LC_ALL")),
            paths.CLI, "station", "--from", self.profile, "--watch", self.slots,
            "--ledger", self.work / "ledger.sqlite3", "--label", self.label,
            "--label-dir", self.labels])
        pane = Pane(f"{command} 2>{shlex.quote(str(self.work / 'stderr.txt'))}", columns)
        self.addCleanup(pane.close)
        return pane

    def plug(self, slot, lap):
        workdir = self.work / slot
        (workdir / "store").mkdir(parents=True)
        (workdir / "store" / "implementation.psr").write_text(
            f"&0001 = {lap >> 16:04x} {lap & 0xFFFF:04x} 005b 0002\n")
        adapter = Adapter(workdir, self.slots / slot, "--no-pace")
        self.addCleanup(adapter.stop)
        return adapter.start()

    def assert_whole(self, pane, slots):
        """No line the terminal wrapped, each slot and the counters once."""
        rows = pane.rows()
        self.assertEqual(pane.rows(joined=True), rows, "a line was wrapped")
        for slot in slots:
            self.assertEqual(sum(row.startswith(slot + " ") for row in rows), 1,
                             f"slot {slot} not once:\n" + "\n".join(rows))
        self.assertEqual(sum(row.startswith("ok ") for row in rows), 1, "\n".join(rows))
        return rows

    def test_the_first_screen_says_what_the_station_waits_for(self):
        pane = self.start(200)
        rows = pane.wait(lambda rows: any(row.startswith("ok 0,") for row in rows),
                         "the counters")
        board = [row for row in rows if row]
        self.assertEqual(board, [f"waiting for adapters in {self.slots}",
                                 "ok 0, unchanged 0, failed 0, \u2014 adapters an hour"])

    def test_long_label_paths_are_cut_to_the_width_and_a_resize_leaves_no_stale_line(self):
        pane = self.start(80)
        pane.wait(lambda rows: any(row.startswith("waiting for adapters in ") for row in rows),
                  "what the station waits for")
        slots = ["A1", "A2", "A3"]
        for i, slot in enumerate(slots):
            self.plug(slot, 0x71 + i)
            pane.wait(lambda rows: any(row.startswith(f"ok {i + 1},") for row in rows),
                      f"{i + 1} results")
        rows = self.assert_whole(pane, slots)
        self.assertFalse(any(row.startswith("waiting for adapters") for row in rows),
                         "adapters are in")
        for i, slot in enumerate(slots):
            line = next(row for row in rows if row.startswith(slot + " "))
            self.assertIn("done: remove it", line)
            # The label's path is shortened, its file name kept.
            file_name = address(0x71 + i).replace(":", "-") + ".txt"
            self.assertIn(f"(label: \u2026", line)
            self.assertIn(file_name, line)
            self.assertTrue((self.labels / file_name).exists())

        for columns in (52, 120, 80):
            pane.resize(columns)
            self.assertEqual(pane.width(), columns)
            pane.wait(lambda rows: all(len(row) < columns for row in rows) and
                      any(len(row) == columns - 1 for row in rows), f"the board at {columns}")
            self.assert_whole(pane, slots)


if __name__ == "__main__":
    unittest.main()
