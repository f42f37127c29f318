"""The form's traffic under Wine against the virtual adapter: the
benchmark's copy of the form's call sequences (bench/) stays the form's,
command by command, and an idle session leaves the adapter nothing to send
again.

Run inside scripts/with-wine.sh (scripts/e2e.sh does)."""

import re
import shutil
import subprocess
import time
import unittest

from kestrune_e2e import paths, wine
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.form import IDC_DEFAULT, IDC_READ, IDC_WRITE

COM1_LINK = paths.WORK / "com1.pty"
IDLE_S = 10
COMMAND = re.compile(r"^\s*\d+\.\d+ cmd #\d+ (.*)$")
SENT_RELIABLE = re.compile(r"^\s*\d+\.\d+ tx ch\d+ seq (\d) ")


def commands(trace):
    """The chip commands of an adapter's trace with their results, without
    the host's sequence numbers."""
    return [m.group(1) for m in map(COMMAND.match, trace.splitlines()) if m]


def resent(lines):
    """Reliable frames in trace lines that the adapter sent a second time."""
    count, next_new = 0, 0
    for line in lines:
        if "link: shy" in line:
            next_new = 0
        m = SENT_RELIABLE.match(line)
        if m and int(m.group(1)) == next_new:
            next_new = (next_new + 1) % 8
        elif m:
            count += 1
    return count


def texts(result):
    return [box["text"] for box in result["messages"]]


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class FormTraffic(unittest.TestCase):

    def test_benchmark_replays_the_forms_commands_and_an_idle_session_costs_no_resend(self):
        work = paths.WORK / "traffic"
        shutil.rmtree(work, ignore_errors=True)
        form_adapter = Adapter(work / "form-adapter", COM1_LINK, "--mode", "data", "--pace")
        self.addCleanup(form_adapter.stop)
        form_adapter.start()
        wine.prepare({"COM1": COM1_LINK})
        form = wine.Form(work / "form")
        self.addCleanup(form.stop)
        form.start()

        self.assertEqual(texts(form.drive("press", IDC_READ)), [])
        before = len(form_adapter.trace().splitlines())
        time.sleep(IDLE_S)
        idle = form_adapter.trace().splitlines()[before:]
        self.assertEqual([line for line in idle if " tx ch2 " in line], [],
                         f"the adapter sent answers in {IDLE_S} s of idle session")
        self.assertEqual(texts(form.drive("press", IDC_WRITE)), [])
        self.assertEqual(texts(form.drive("press", IDC_DEFAULT)), [])
        form_trace = form_adapter.trace()
        self.assertEqual(resent(form_trace.splitlines()), 0)

        bench_link = work / "bench.pty"
        bench_adapter = Adapter(work / "bench-adapter", bench_link, "--mode", "data", "--pace")
        self.addCleanup(bench_adapter.stop)
        bench_adapter.start()
        replay = subprocess.run([str(paths.BENCH), "--port", str(bench_link), "--replay"],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(replay.returncode, 0, replay.stderr)

        form_commands = commands(form_trace)
        self.assertGreater(len(form_commands), 80)
        self.assertEqual(commands(bench_adapter.trace()), form_commands)


if __name__ == "__main__":
    unittest.main()
