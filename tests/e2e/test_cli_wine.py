"""kestrune-cli.exe under Wine: reading and writing the virtual adapter
through a COM port mapped to its pseudo-terminal.

Run inside scripts/with-wine.sh (scripts/e2e.sh does)."""

import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import time
import unittest

from kestrune_e2e import paths, store, wine
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli

COM_PORT = "COM5"


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsBuild(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = paths.WORK / "cli-wine"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.adapter = Adapter(cls.work / "adapter", cls.work / "com5.pty", "--no-pace")
        cls.addClassCleanup(cls.adapter.stop)
        cls.adapter.start()
        wine.prepare({COM_PORT: cls.adapter.link})
        cls.runs = 0

    def cli(self, *args, expect=0):
        """Runs the program to its end; its standard output. Wine programs
        write to files, never to our pipes."""
        type(self).runs += 1
        out = self.work / f"cli-{self.runs:02d}.out"
        err = self.work / f"cli-{self.runs:02d}.err"
        with open(out, "w") as stdout, open(err, "w") as stderr:
            code = subprocess.run(["wine", str(paths.CLI_EXE), "-p", COM_PORT, *args],
                                  stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                  timeout=120).returncode
        self.assertEqual(code, expect, f"{args}: {out.read_text()}{err.read_text()}")
        return out.read_text()

    def test_the_help_names_the_places_of_windows_and_what_this_build_lacks(self):
        shown = self.cli("--help")
        for told in ("%LOCALAPPDATA%\\Kestrune\\backups\\",
                     "%LOCALAPPDATA%\\Kestrune\\ledger.sqlite3", "postgresql://",
                     "%APPDATA%\\postgresql\\pgpass.conf",
                     "%LOCALAPPDATA%\\Kestrune\\ledger-spool.sqlite3", "by long poll",
                     "no by-id or by-path names", "location:3-2"):
            self.assertIn(told, shown)
        for gone in ("no PostgreSQL client", "no QR", "1-1.2"):
            self.assertNotIn(gone, shown)
        for linux in ("XDG_STATE_HOME", "~/.pgpass", "0600", "by-id,"):
            self.assertNotIn(linux, shown)
        station = self.cli("station", "--help")
        self.assertNotIn("/dev/serial", station)
        self.assertIn("every COM port without -p", station)
        self.assertIn("postgresql://", station)
        self.assertIn("location:3-2", station)

    def test_a_console_shows_what_the_program_writes_in_utf8(self):
        # Wine's console on a pseudo-terminal: what a console window shows.
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        process = subprocess.Popen(["wine", str(paths.CLI_EXE), "--help"], stdin=slave,
                                   stdout=slave, stderr=slave,
                                   env={**os.environ, "LANG": "C.UTF-8"})
        os.close(slave)
        shown = b""
        # Until the console and the program let go of the terminal.
        while select.select([master], [], [], 60)[0]:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        self.assertEqual(process.wait(timeout=60), 0)
        # The help's dash, as the console drew it (its cursor moves left out).
        text = re.sub(r"\x1b\[[0-9?;]*[A-Za-z]", "", shown.decode("utf-8", "replace"))
        expected = 'minutes, "\u2014" until'
        told = text[text.index('minutes, "'):][:len(expected)]
        self.assertEqual(told, expected)

    def test_reads_and_writes_through_a_com_port(self):
        shown = json.loads(self.cli("--json", "read"))
        self.assertEqual(shown["name"], "Wireless 2.4G RS-232")
        self.assertEqual(shown["address"], "0002:5B:12A1B2")

        self.cli("write", "name=Wine-7", "deep-sleep=on")
        self.assertEqual(sorted(self.adapter.keys_commanded("write")), [0x0229, 0x0293])
        kept = self.adapter.implementation()
        self.assertEqual(kept[0x0293], store.text_words("Wine-7"))
        self.assertEqual(kept[0x0229], [1])
        shown = json.loads(self.cli("--json", "read"))
        self.assertEqual((shown["name"], shown["deep-sleep"]), ("Wine-7", "on"))


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsPair(unittest.TestCase):
    """pair and ports in the Windows build: two adapters that talk over the
    air on COM6 (slave) and COM7 (master)."""

    def setUp(self):
        self.work = paths.WORK / "cli-wine-pair"
        shutil.rmtree(self.work, ignore_errors=True)
        self.adapters = {}
        for port, name, address in (("COM6", "slave", "0034 5678 0012 0001"),
                                    ("COM7", "master", "0000 0001 0099 0003")):
            workdir = self.work / name
            (workdir / "store").mkdir(parents=True)
            (workdir / "store" / "implementation.psr").write_text(f"&0001 = {address}\n")
            adapter = Adapter(workdir, self.work / f"{name}.pty", "--no-pace",
                              "--air", self.work / "air")
            self.addCleanup(adapter.stop)
            self.adapters[port] = adapter.start()
        wine.prepare({port: a.link for port, a in self.adapters.items()})

    def run_exe(self, *args):
        out, err = self.work / "cli.out", self.work / "cli.err"
        with open(out, "w") as stdout, open(err, "w") as stderr:
            code = subprocess.run(["wine", str(paths.CLI_EXE), *args], stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=stderr, timeout=120).returncode
        return code, out.read_text() + err.read_text()

    def test_pairs_two_com_ports_and_lists_them(self):
        code, output = self.run_exe("pair", "--slave", "COM6", "--master", "COM7", "--reset")
        self.assertEqual(code, 0, output)
        self.assertIn("pair: 0003:99:000001 -> 0001:12:345678", output)
        master = self.adapters["COM7"].effective()
        self.assertEqual(master[0x0291], [4])
        self.assertEqual(master[0x0297], [0x0034, 0x5678, 0x0012, 0x0001])

        code, output = self.run_exe("--json", "ports")
        self.assertEqual(code, 0, output)
        listed = json.loads(output)
        self.assertEqual(listed["schema"], 1)
        devices = [port["device"] for port in listed["ports"]]
        self.assertTrue({"COM6", "COM7"} <= set(devices), devices)


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsPorts(unittest.TestCase):
    """ports lists what the registry lists, with what SetupAPI knows."""

    def setUp(self):
        self.work = paths.WORK / "cli-wine-ports"
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        wine.HotPlug.list_own_com1()
        ports = wine.HotPlug()
        ports.list_only("COM41", r"\Device\KestruneTestCOM41")
        self.addCleanup(ports.unplug, "COM41")

    def test_a_port_only_the_registry_lists_is_shown_with_its_device_name(self):
        out, err = self.work / "ports.out", self.work / "ports.err"
        with open(out, "w") as stdout, open(err, "w") as stderr:
            code = subprocess.run(["wine", str(paths.CLI_EXE), "--json", "ports"],
                                  stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                  timeout=120).returncode
        self.assertEqual(code, 0, err.read_text())
        listed = {port["device"]: port for port in json.loads(out.read_text())["ports"]}
        self.assertEqual(listed["COM41"]["system-name"], r"\Device\KestruneTestCOM41", listed)
        self.assertIsNone(listed["COM41"]["bus"])
        self.assertEqual(listed["COM1"]["system-name"], r"\Device\Serial0", listed)


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsLedger(unittest.TestCase):
    """One ledger file for both builds: rows written by kestrune-cli.exe are
    read by the Linux program and the other way round."""

    def setUp(self):
        self.work = paths.WORK / "cli-wine-ledger"
        shutil.rmtree(self.work, ignore_errors=True)
        self.adapter = Adapter(self.work / "adapter", self.work / "com8.pty", "--no-pace")
        self.addCleanup(self.adapter.stop)
        self.adapter.start()
        wine.prepare({"COM8": self.adapter.link})
        self.linux = Cli(self.work / "state")
        self.runs = 0

    def run_exe(self, *args):
        self.runs += 1
        out = self.work / f"exe-{self.runs:02d}.out"
        err = self.work / f"exe-{self.runs:02d}.err"
        with open(out, "w") as stdout, open(err, "w") as stderr:
            code = subprocess.run(["wine", str(paths.CLI_EXE), *args], stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=stderr, timeout=120).returncode
        return code, out.read_text(), err.read_text()

    def rows(self, code_out_err):
        code, out, err = code_out_err
        self.assertEqual(code, 0, out + err)
        return [(row["command"], row["address"], row["result"], row["changes"])
                for row in json.loads(out)]

    def test_a_ledger_file_is_shared_by_the_windows_and_the_linux_build(self):
        ledger = self.work / "line" / "ledger.sqlite3"
        # Wine's Z: drive is the Linux root; the folder does not exist yet.
        windows_path = "Z:" + str(ledger).replace("/", "\\")
        code, out, err = self.run_exe("-p", "COM8", "write", "name=From-Windows", "--ledger",
                                      windows_path)
        self.assertEqual(code, 0, out + err)

        listed = self.linux.run("ledger", "--ledger", ledger, "list", "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        written = ("write", "0002:5B:12A1B2", "ok", ["name"])
        self.assertEqual([(row["command"], row["address"], row["result"], row["changes"])
                          for row in json.loads(listed.stdout)], [written])

        done = self.linux.run("-p", self.adapter.link, "write", "name=From-Linux", "deep-sleep=on",
                              "--ledger", ledger)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.rows(self.run_exe("ledger", "--ledger", windows_path, "list",
                                                "--json")),
                         [written, ("write", "0002:5B:12A1B2", "ok", ["name", "deep-sleep"])])

    def test_the_default_ledger_is_in_local_app_data_and_a_password_in_a_uri_is_refused(self):
        code, out, err = self.run_exe("ledger", "list")
        self.assertEqual(code, 1, out + err)
        self.assertRegex(err, r"no ledger at .*\\AppData\\Local\\Kestrune\\ledger\.sqlite3")

        code, out, err = self.run_exe("ledger", "--ledger",
                                      "postgresql://line:Secret-77@127.0.0.1/order", "list")
        self.assertEqual(code, 2, out + err)
        self.assertIn(r"put it in %APPDATA%\postgresql\pgpass.conf or PGPASSWORD", err)
        self.assertNotIn("Secret-77", out + err)


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsPortWatch(unittest.TestCase):
    """COM ports plugged in and out while a Windows program watches: a
    link in dosdevices to a pseudo-terminal plus the registry's value, as a
    USB adapter's driver would add them."""

    SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
    PROBE = paths.WINDOWS_BUILD / "tests" / "windows" / "station" / "PortWatchProbe.exe"

    def setUp(self):
        self.work = paths.WORK / "cli-wine-ports"
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.master, slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, slave)
        self.tty = os.ttyname(slave)
        self.link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com19")
        self.addCleanup(self.unplug)
        out, stop = self.work / "probe.out", self.work / "stop"
        self.out = out
        with open(self.work / "probe.err", "w") as err:
            self.probe = subprocess.Popen(["wine", str(self.PROBE), self.windows(out),
                                           self.windows(stop)], stdin=subprocess.DEVNULL,
                                          stdout=err, stderr=err)
        self.addCleanup(self.stop_probe, stop)
        self.wait_for("watching")

    @staticmethod
    def windows(path):
        return "Z:" + str(path).replace("/", "\\")

    def reg(self, *args):
        with open(self.work / "reg.log", "a") as log:
            return subprocess.run(["wine", "reg", *args], stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=log, timeout=60).returncode

    def plug(self):
        os.symlink(self.tty, self.link)
        self.assertEqual(self.reg("add", self.SERIALCOMM, "/v", r"\Device\KestruneTest19",
                                  "/t", "REG_SZ", "/d", "COM19", "/f"), 0)

    def unplug(self):
        if os.path.lexists(self.link):
            os.unlink(self.link)
        self.reg("delete", self.SERIALCOMM, "/v", r"\Device\KestruneTest19", "/f")

    def stop_probe(self, stop):
        stop.touch()
        try:
            self.probe.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.probe.kill()
            self.probe.wait()

    def told(self):
        return self.out.read_text().splitlines() if self.out.exists() else []

    def wait_for(self, line, times=1):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.told().count(line) >= times:
                return
            self.assertIsNone(self.probe.poll(), "the probe ended")
            time.sleep(0.1)
        self.fail(f"not {times} times '{line}' in: {self.told()}")

    def test_a_port_that_is_plugged_in_appears_and_one_pulled_out_goes(self):
        self.plug()
        self.wait_for("COM19 appeared, opens")
        self.unplug()
        self.wait_for("COM19 gone")
        self.plug()
        self.wait_for("COM19 appeared, opens", times=2)
        self.assertEqual([line for line in self.told() if line.startswith("COM19")],
                         ["COM19 appeared, opens", "COM19 gone", "COM19 appeared, opens"])


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsConsoleStop(unittest.TestCase):
    """Ctrl-C reaches a Windows program's console handler: Wine hands it
    SIGINT as the console's Ctrl-C."""

    PROBE = paths.WINDOWS_BUILD / "tests" / "windows" / "station" / "ConsoleStopProbe.exe"

    def wait_for(self, probe, out, lines):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if out.exists() and out.read_text().splitlines() == lines:
                return
            self.assertIsNone(probe.poll(), "the probe ended")
            time.sleep(0.1)
        self.fail(f"not {lines} but {out.read_text() if out.exists() else None}")

    def test_each_ctrl_c_is_one_stop_request(self):
        work = paths.WORK / "cli-wine-console"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        out = work / "probe.out"
        with open(work / "probe.err", "w") as err:
            probe = subprocess.Popen(["wine", str(self.PROBE), "Z:" + str(out).replace("/", "\\")],
                                     stdin=subprocess.DEVNULL, stdout=err, stderr=err)
        self.addCleanup(probe.wait)
        self.addCleanup(probe.kill)
        self.wait_for(probe, out, ["ready"])
        probe.send_signal(signal.SIGINT)
        self.wait_for(probe, out, ["ready", "stop 1"])
        probe.send_signal(signal.SIGINT)
        self.assertEqual(probe.wait(timeout=60), 0)
        self.assertEqual(out.read_text().splitlines(), ["ready", "stop 1", "stop 2"])


if __name__ == "__main__":
    unittest.main()
