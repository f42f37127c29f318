"""kestrune-cli.exe under Wine: reading and writing the virtual adapter
through a COM port mapped to its pseudo-terminal.

Run inside scripts/with-wine.sh (scripts/e2e.sh does)."""

import json
import shutil
import subprocess
import unittest

from kestrune_e2e import paths, store, wine
from kestrune_e2e.adapter import Adapter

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


if __name__ == "__main__":
    unittest.main()
