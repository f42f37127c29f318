"""kestrune-cli.exe station under Wine on a ledger shared through the
PostgreSQL server of scripts/with-postgres.sh, over TLS checked against the
run's own authority (sslmode=verify-full), beside a Linux station: one
numbering for both, and the spool that keeps a Windows station's rows while
the server is down.

Run inside scripts/with-postgres.sh and scripts/with-wine.sh."""

import json
import os
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from kestrune_e2e import paths, wine
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli
from test_station import address_key

SERVER = os.environ.get("KESTRUNE_TEST_PG_URI", "")
PG_CTL = os.environ.get("KESTRUNE_TEST_PG_CTL", "")
CA = os.environ.get("KESTRUNE_TEST_PG_CA", "")


def server(action):
    subprocess.run([PG_CTL, action], check=True)


@unittest.skipUnless(SERVER and CA, "no server: run under scripts/with-postgres.sh")
@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class WindowsStationOnAServer(unittest.TestCase):

    def setUp(self):
        name = self.id().rsplit(".", 1)[-1]
        self.work = paths.WORK / "station-server-wine" / name
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        database = "wine_" + str(abs(hash(name)) % 1000000)
        admin = SERVER.rsplit("/", 1)[0]
        subprocess.run(["psql", "-q", f"{admin}/postgres", "-c",
                        f"DROP DATABASE IF EXISTS {database}", "-c", f"CREATE DATABASE {database}"],
                       check=True, capture_output=True)
        # The host's name is checked against the certificate's: 127.0.0.1.
        tls = "sslmode=verify-full&sslrootcert="
        self.linux_uri = f"{admin}/{database}?{tls}{CA}"
        self.windows_uri = f"{admin}/{database}?{tls}{wine.windows_path(CA)}"
        self.addCleanup(server, "start")
        self.ports = wine.HotPlug()
        self.addCleanup(self.ports.unplug_all)
        self.linux = Cli(self.work / "state")
        self.profile = self.work / "profile.toml"
        self.out = self.work / "station.out"
        self.err = self.work / "station.err"
        self.spool = self.windows_spool()
        if self.spool.exists():
            self.spool.unlink()

    @staticmethod
    def windows_spool():
        users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
        user = next(name for name in sorted(os.listdir(users)) if name != "Public")
        return Path(users) / user / "AppData" / "Local" / "Kestrune" / "ledger-spool.sqlite3"

    def adapter(self, workdir, link, lap):
        (workdir / "store").mkdir(parents=True, exist_ok=True)
        (workdir / "store" / "implementation.psr").write_text(address_key(lap))
        adapter = Adapter(workdir, link, "--no-pace")
        self.addCleanup(adapter.stop)
        return adapter.start()

    def com_port(self, port, lap):
        adapter = self.adapter(self.work / port, self.work / f"{port}.pty", lap)
        self.ports.plug(port, adapter.link)

    def windows_station(self, *args):
        command = ["wine", str(paths.CLI_EXE), "station", "--from",
                   wine.windows_path(self.profile), "--ledger", self.windows_uri, "--json",
                   "--station", "line-w", *args]
        with open(self.out, "w") as out, open(self.err, "w") as err:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def windows_events(self):
        text = self.out.read_text() if self.out.exists() else ""
        return [json.loads(line) for line in text.splitlines(keepends=True)
                if line.endswith("\n")]

    def windows_results(self, process, timeout=180):
        status = process.wait(timeout=timeout)
        err = self.err.read_text()
        self.assertNotIn(os.environ["PGPASSWORD"], self.out.read_text() + err)
        return status, {e["slot"]: e for e in self.windows_events()
                        if e["event"] == "result"}, err

    def wait_for_result(self, process, count):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and process.poll() is None:
            results = [e for e in self.windows_events() if e["event"] == "result"]
            if len(results) >= count:
                return results
            time.sleep(0.1)
        self.fail(f"no result {count}: {self.windows_events()}\n{self.err.read_text()}")

    def rows(self):
        listed = self.linux.run("ledger", "--ledger", self.linux_uri, "list", "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        return json.loads(listed.stdout)

    def test_a_windows_and_a_linux_station_plugged_at_once_draw_one_numbering(self):
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        self.rows()  # the tables, made once before both start
        ports = [f"COM{51 + i}" for i in range(4)]
        windows = self.windows_station(*[a for port in ports for a in ("-p", port)],
                                       "--count", "4")
        slots = self.work / "slots"
        slots.mkdir()
        linux = self.linux.start("station", "--from", self.profile, "--watch", slots, "--ledger",
                                 self.linux_uri, "--json", "--station", "line-l", "--count", "4")
        for i, port in enumerate(ports):
            self.com_port(port, 0x400 + i)
            self.adapter(self.work / f"L{i}", slots / f"L{i}", 0x500 + i)
        out, err = linux.communicate(timeout=180)
        self.assertEqual(linux.returncode, 0, err)
        self.assertNotIn(os.environ["PGPASSWORD"], out + err)
        linux_results = [e for e in map(json.loads, out.splitlines()) if e["event"] == "result"]
        status, windows_results, werr = self.windows_results(windows)
        self.assertEqual(status, 0, werr)
        results = linux_results + list(windows_results.values())
        self.assertEqual(sorted(r["seq"] for r in results), list(range(1, 9)), results)
        self.assertTrue(all(r["result"] == "ok" for r in results), results)
        self.assertEqual(sorted((r["station"], r["seq"]) for r in self.rows()),
                         sorted([("line-l", r["seq"]) for r in linux_results] +
                                [("line-w", r["seq"]) for r in windows_results.values()]))

    def test_a_row_waits_in_the_spool_while_the_server_is_down_and_goes_in_once(self):
        self.profile.write_text('handshake = "on"\n')
        self.rows()
        windows = self.windows_station("-p", "COM55", "-p", "COM56", "--count", "2")
        server("stop")
        self.com_port("COM55", 0x600)
        first = self.wait_for_result(windows, 1)[0]
        self.assertEqual((first["result"], first.get("ledger-waiting")), ("ok", 1), first)
        self.assertTrue(self.spool.exists(), "the spool in %LOCALAPPDATA%\\Kestrune")
        server("start")
        self.com_port("COM56", 0x601)
        status, results, err = self.windows_results(windows)
        self.assertEqual(status, 0, err)
        self.assertEqual({slot: r["result"] for slot, r in results.items()},
                         {"COM55": "ok", "COM56": "ok"})
        self.assertEqual(sorted(r["address"] for r in self.rows()),
                         ["0002:5B:000600", "0002:5B:000601"])


if __name__ == "__main__":
    unittest.main()
