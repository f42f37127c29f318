"""kestrune-gui: devices checked before Wine starts, the form on a given
device at a given line speed, and a run stopped by SIGTERM or Ctrl-C that
leaves nothing behind.

The Wine cases run inside scripts/with-wine.sh with a prefix named
DATA/kestrune/wine (scripts/e2e.sh does), so that the launcher, whose
prefix is $XDG_DATA_HOME/kestrune/wine, works in the prepared one."""

import grp
import os
import pty
import shutil
import signal
import subprocess
import unittest
from pathlib import Path

from kestrune_e2e import paths, wine
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.form import IDC_READ, Dump
from kestrune_e2e.launcher import Launcher

FACTORY_NAME = "Wireless 2.4G RS-232"


def launcher_data_home():
    """XDG_DATA_HOME whose kestrune/wine is the prefix of with-wine.sh."""
    prefix = Path(os.environ["WINEPREFIX"])
    if prefix.parts[-2:] != ("kestrune", "wine"):
        raise unittest.SkipTest("the Wine prefix must be DATA/kestrune/wine")
    return prefix.parents[1]


def read_form(workdir):
    """Presses Read in the running form: (message texts, dump after)."""
    results = wine.Form(workdir).drive_all("wait-form", "press", IDC_READ, "dump")
    return [box["text"] for box in results[1]["messages"]], Dump(results[2])


def close_form(workdir):
    """Closes the form; the launcher's end then stops the driver's Wine too,
    so the driver may not get to report. Wine on a loaded machine can take
    tens of seconds to start the driver: the times are generous."""
    process, _ = wine.Form(workdir).driver("close", timeout_s=60)
    process.wait(timeout=120)


# How long the launcher may take to end once the form is closed.
LAUNCHER_END_S = 90


def assert_nothing_left(test, launcher):
    wine.wait_until(lambda: not launcher.leftovers(), 15, "the end of every started process")


class DevicesCheckedBeforeWine(unittest.TestCase):
    """A device the form cannot use stops the launcher with its reason
    before any Wine program or prefix exists."""

    def setUp(self):
        self.work = paths.WORK / "launcher" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        # An unused data home: a prefix appearing there would mean Wine ran.
        self.data_home = self.work / "data"

    def run_launcher(self, *args, wrapper=()):
        launcher = Launcher(self.work, self.data_home, *args, wrapper=wrapper)
        status, output = launcher.run()
        self.assertFalse((self.data_home / "kestrune").exists(), output)
        self.assertEqual(launcher.leftovers(), [])
        return status, output

    def test_unusable_devices_are_refused_with_their_reason(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        unreadable = os.ttyname(slave)
        os.chmod(unreadable, 0)
        group = grp.getgrgid(os.stat(unreadable).st_gid).gr_name
        # root opens anything: the unreadable case runs as nobody.
        as_user = ("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups") \
            if os.geteuid() == 0 else ()
        missing = "/dev/kestrune-no-such-port"
        cases = [
            ((("--port", missing), ()), 1, f"{missing} does not exist"),
            ((("--port", unreadable), as_user), 1,
             f"cannot open {unreadable}: permission denied. The device belongs to the group "
             f"'{group}'"),
            ((("--port", "/dev/null"), ()), 1, "/dev/null as a serial port"),
            ((("--data-baud", "12345", "--port", missing), ()), 2, "--data-baud must be one of"),
        ]
        for (args, wrapper), status, message in cases:
            with self.subTest(args=args):
                got_status, output = self.run_launcher(*args, wrapper=wrapper)
                self.assertEqual(got_status, status, output)
                self.assertIn(message, output)
                self.assertTrue(output.startswith("kestrune-gui: "), output)


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class FormOnADevice(unittest.TestCase):
    """The form on a device named with --port, and on the virtual adapter."""

    def setUp(self):
        self.data_home = launcher_data_home()
        self.work = paths.WORK / "launcher" / self.id().rsplit(".", 1)[-1]
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        shutil.rmtree(self.data_home / "kestrune" / "virtual-adapter", ignore_errors=True)

    def start(self, *args, program=None):
        extra = {"program": program} if program else {}
        launcher = Launcher(self.work / "launcher", self.data_home, *args, **extra).start()
        self.addCleanup(launcher.stop)
        return launcher

    def mapped(self, launcher):
        """The printed mapping, which Wine's links must already hold: the
        form opens its port as soon as it starts."""
        mapping = launcher.mapping()
        links = Path(os.environ["WINEPREFIX"]) / "dosdevices"
        self.assertEqual({name: os.readlink(links / name.lower()) for name in mapping}, mapping)
        return mapping

    def test_a_given_device_at_a_given_speed_reaches_the_adapter(self):
        # An adapter whose data mode listens at 115200; where the adapter can
        # be strict about it, it hears the switch only at that speed.
        strict = "--strict-baud" in subprocess.run([str(paths.ADAPTER), "--help"],
                                                   capture_output=True, text=True).stdout
        adapter = Adapter(self.work / "adapter", self.work / "adapter.pty", "--mode", "data",
                          *(["--strict-baud"] if strict else []))
        adapter.store_dir.mkdir(parents=True)
        (adapter.store_dir / "implementation.psr").write_text("&0295 = 01d8 0000 0000\n")
        self.addCleanup(adapter.stop)
        adapter.start()
        device = adapter.output().split("ready on ", 1)[1].split()[0]
        subprocess.run(["stty", "-F", device, "9600"], check=True)

        launcher = self.start("--port", device, "--data-baud", "115200")
        self.assertEqual(self.mapped(launcher), {"COM1": device})
        speed = subprocess.run(["stty", "-F", device, "speed"], check=True, capture_output=True,
                               text=True).stdout.strip()
        self.assertEqual(speed, "115200")

        messages, dump = read_form(self.work)
        self.assertEqual(messages, [])
        self.assertEqual(dump.control("IDC_DEVICE_NAME")["text"], FACTORY_NAME)
        self.assertEqual(dump.values()["IDC_BAUD_RATE"], 7)  # 115200
        self.assertIn('rx data 9 bytes "AT+BTI1\\x0d\\x00"', adapter.trace())

        close_form(self.work)
        self.assertEqual(launcher.wait(LAUNCHER_END_S), 0, launcher.output())
        assert_nothing_left(self, launcher)

    def test_a_signal_stops_the_virtual_adapter_and_wine(self):
        # SIGTERM to the launcher alone; Ctrl-C, SIGINT to the terminal's
        # whole process group.
        cases = [(signal.SIGTERM, lambda p: p.send_signal(signal.SIGTERM)),
                 (signal.SIGINT, lambda p: os.killpg(p.pid, signal.SIGINT))]
        for number, send in cases:
            with self.subTest(signal=number.name):
                launcher = self.start("--virtual")
                link = Path(self.mapped(launcher)["COM1"])
                self.assertIn("(virtual adapter on /dev/pts/", launcher.output())
                messages, dump = read_form(self.work)
                self.assertEqual(messages, [])
                self.assertEqual(dump.control("IDC_DEVICE_NAME")["text"], FACTORY_NAME)

                send(launcher.process)
                self.assertEqual(launcher.wait(30), 128 + number)
                assert_nothing_left(self, launcher)
                self.assertFalse(os.path.lexists(link), link)
                self.assertFalse(link.parent.exists(), link.parent)

if __name__ == "__main__":
    unittest.main()
