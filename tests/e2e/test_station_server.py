"""kestrune-cli station on a ledger shared through a PostgreSQL server
(scripts/with-postgres.sh starts one; skipped without it): two stations
drawing numbers from one server, and the spool that keeps rows while the
server is down."""

import json
import os
import shutil
import signal
import subprocess
import time
import unittest
import urllib.request

from kestrune_e2e import paths, readme
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.cli import Cli
from test_station import address_key, run_readme_line

SERVER = os.environ.get("KESTRUNE_TEST_PG_URI", "")
PG_CTL = os.environ.get("KESTRUNE_TEST_PG_CTL", "")


def server(action):
    subprocess.run([PG_CTL, action], check=True)


@unittest.skipUnless(SERVER, "no server: run under scripts/with-postgres.sh")
class StationServerTest(unittest.TestCase):

    def setUp(self):
        name = self.id().rsplit(".", 1)[-1]
        self.work = paths.WORK / "station-server" / name
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        database = "e2e_" + str(abs(hash(name)) % 1000000)
        admin = SERVER.rsplit("/", 1)[0]
        subprocess.run(["psql", "-q", f"{admin}/postgres", "-c",
                        f"DROP DATABASE IF EXISTS {database}", "-c", f"CREATE DATABASE {database}"],
                       check=True, capture_output=True)
        self.uri = f"{admin}/{database}"
        self.addCleanup(server, "start")
        self.cli = Cli(self.work / "state")
        self.profile = self.work / "profile.toml"

    def adapter(self, slots, slot, lap):
        workdir = self.work / "adapters" / slot
        (workdir / "store").mkdir(parents=True, exist_ok=True)
        store = workdir / "store" / "implementation.psr"
        if not store.exists():
            store.write_text(address_key(lap))
        slots.mkdir(parents=True, exist_ok=True)
        adapter = Adapter(workdir, slots / slot, "--no-pace")
        self.addCleanup(adapter.stop)
        return adapter.start()

    def station(self, slots, name, *args, cli=None, env=None):
        return (cli or self.cli).start("station", "--from", self.profile, "--watch", slots,
                                       "--json", "--station", name, *args,
                                       env={"KESTRUNE_LEDGER": self.uri, **(env or {})})

    def results(self, process, timeout=60):
        out, err = process.communicate(timeout=timeout)
        self.assertNotIn(os.environ["PGPASSWORD"], out + err)
        events = [json.loads(line) for line in out.splitlines()]
        return process.returncode, {e["slot"]: e for e in events if e["event"] == "result"}, err

    def rows(self, *args):
        listed = self.cli.run("ledger", "list", "--json", *args, env={"KESTRUNE_LEDGER": self.uri})
        self.assertEqual(listed.returncode, 0, listed.stderr)
        return json.loads(listed.stdout)

    def test_two_stations_draw_eight_numbers_and_an_adapter_keeps_its_own_on_the_other(self):
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        first, second = self.work / "slots-1", self.work / "slots-2"
        for i in range(4):
            self.adapter(first, f"A{i}", 0x100 + i)
            self.adapter(second, f"B{i}", 0x200 + i)
        # Each station its own state folder, as on its own PC.
        line1 = self.station(first, "line-1", "--count", "4")
        line2 = self.station(second, "line-2", "--count", "4", cli=Cli(self.work / "state-2"))
        status1, results1, err1 = self.results(line1)
        status2, results2, err2 = self.results(line2)
        self.assertEqual((status1, status2), (0, 0), err1 + err2)
        seqs = sorted(r["seq"] for r in list(results1.values()) + list(results2.values()))
        self.assertEqual(seqs, list(range(1, 9)))

        moved = results1["A0"]
        shutil.move(str(first / "A0"), str(second / "A0"))
        status, results, err = self.results(self.station(second, "line-2", "--count", "1"))
        self.assertEqual(status, 0, err)
        self.assertEqual((results["A0"]["result"], results["A0"]["seq"], results["A0"]["name"]),
                         ("unchanged", moved["seq"], moved["name"]))
        rows = self.rows("--address", moved["address"])
        self.assertEqual([(r["station"], r["result"]) for r in rows],
                         [("line-1", "ok"), ("line-2", "unchanged")])

    def test_a_numbering_lock_held_past_the_time_out_is_shown_then_fails_and_writes_nothing(self):
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        self.rows()  # the tables, made while nothing holds the lock
        holder = subprocess.Popen(["psql", "-q", "-X", self.uri], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.kill)
        holder.stdin.write("SELECT pg_advisory_lock(1262834516, 2) IS NULL AS locked;\n")
        holder.stdin.flush()
        while "f" != holder.stdout.readline().strip():
            pass
        slots = self.work / "slots"
        locked = self.adapter(slots, "L1", 0x400)
        out, err = self.station(slots, "line-1", "--count", "1").communicate(timeout=60)
        events = [json.loads(line) for line in out.splitlines()]
        waits = [(e.get("ledger-wait"), e.get("note")) for e in events
                 if e["event"] == "state" and e["slot"] == "L1"]
        self.assertIn((2, "waiting for the ledger (2 s)"), waits, out)
        result = [e for e in events if e["event"] == "result"][0]
        self.assertEqual(result["result"], "failed")
        self.assertIn("ledger unreachable", result["message"])
        self.assertEqual(locked.keys_commanded("write"), [], "nothing written without a number")

        holder.stdin.close()
        holder.wait(timeout=30)
        os.remove(slots / "L1")
        self.adapter(slots, "L2", 0x401)
        status, results, err = self.results(self.station(slots, "line-1", "--count", "1"))
        self.assertEqual(status, 0, err)
        self.assertEqual((results["L2"]["result"], results["L2"]["seq"]), ("ok", 1))

    def test_rows_wait_while_the_server_is_down_and_survive_a_killed_station(self):
        slots = self.work / "slots"
        self.profile.write_text('name = "Unit-{seq:04}"\n')
        self.rows()  # the tables, made while the server answers
        server("stop")
        numbered = self.adapter(slots, "N1", 0x300)
        status, results, err = self.results(self.station(slots, "line-1", "--count", "1"))
        self.assertEqual(status, 1, err)
        self.assertEqual(results["N1"]["result"], "failed")
        self.assertIn("ledger unreachable", results["N1"]["message"])
        self.assertEqual(numbered.keys_commanded("write"), [], "nothing written without a number")
        os.remove(slots / "N1")

        # A profile that needs no number configures; its rows wait.
        self.profile.write_text('handshake = "on"\n')
        for i in range(2):
            self.adapter(slots, f"W{i}", 0x310 + i)
        line = self.station(slots, "line-1")
        seen = 0
        waiting = []
        while seen < 2:
            event = json.loads(line.stdout.readline())
            if event["event"] == "result" and event["result"] == "ok":
                seen += 1
                waiting.append(event.get("ledger-waiting", 0))
        # The failed adapter's row and these two: each result says how many wait.
        self.assertEqual(sorted(waiting), [2, 3])
        spool = self.work / "state" / "kestrune" / "ledger-spool.sqlite3"
        self.assertEqual(oct(spool.stat().st_mode & 0o777), "0o600")
        line.send_signal(signal.SIGKILL)
        line.communicate(timeout=30)
        pushed = self.cli.run("ledger", "push", env={"KESTRUNE_LEDGER": self.uri})
        self.assertEqual(pushed.returncode, 1)
        self.assertIn("ledger unreachable", pushed.stderr)
        self.assertIn("sent 0 rows; 3 wait", pushed.stdout)  # the failed result's row too

        server("start")
        # The station started again sends them before anything else.
        for i in range(2):
            os.remove(slots / f"W{i}")
        self.adapter(slots, "W2", 0x320)
        status, results, err = self.results(self.station(slots, "line-1", "--count", "1"))
        self.assertEqual(status, 0, err)
        rows = self.rows()
        # Each once, those that waited first, in the order they were kept.
        self.assertEqual(len(rows), 4, rows)
        self.assertEqual((rows[0]["address"], rows[0]["result"]), ("0002:5B:000300", "failed"))
        self.assertEqual(sorted(r["address"] for r in rows[1:3]),
                         ["0002:5B:000310", "0002:5B:000311"])
        self.assertEqual(rows[3]["address"], "0002:5B:000320")
        pushed = self.cli.run("ledger", "push", env={"KESTRUNE_LEDGER": self.uri})
        self.assertEqual((pushed.returncode, pushed.stdout.strip()), (0, "sent 0 rows; 0 wait"))

    def test_an_idle_station_sends_the_rows_that_wait_once_the_server_is_back(self):
        slots = self.work / "slots"
        self.profile.write_text('handshake = "on"\n')
        self.rows()  # the tables, made while the server answers
        server("stop")
        self.adapter(slots, "W1", 0x330)
        line = self.station(slots, "line-1", "--http", "127.0.0.1:0")
        self.addCleanup(line.kill)
        page = line.stderr.readline()
        self.assertIn("the operator's page is at ", page)
        state_url = page.split("the operator's page is at ", 1)[1].split()[0] + "api/state"
        while True:
            event = json.loads(line.stdout.readline())
            if event["event"] == "result":
                break
        self.assertEqual((event["result"], event.get("ledger-waiting")), ("ok", 1), event)
        self.assertIn("the row waits in", event["message"])

        server("start")
        # No further adapter: the station tries the server again by itself.
        deadline = time.monotonic() + 30
        while True:
            with urllib.request.urlopen(state_url, timeout=10) as answer:
                waiting = json.load(answer)["counters"]["ledger-waiting"]
            if waiting == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(waiting, 0)
        self.assertEqual([(r["address"], r["result"]) for r in self.rows()],
                         [("0002:5B:000330", "ok")])
        line.send_signal(signal.SIGINT)
        status, _, err = self.results(line)
        self.assertEqual(status, 0, err)

    def test_a_row_the_server_refuses_is_set_aside_and_sent_again_once_the_grant_is_there(self):
        slots = self.work / "slots"
        self.profile.write_text('handshake = "on"\n')
        self.rows()  # the tables, made by their owner
        role = "limited_" + self.uri.rsplit("/", 1)[1]
        password = os.environ["PGPASSWORD"].replace("'", "''")
        self.psql(f"DROP ROLE IF EXISTS {role}", f"CREATE ROLE {role} LOGIN PASSWORD '{password}'",
                  f"GRANT SELECT ON schema_version, results TO {role}",
                  f"GRANT SELECT, INSERT ON sequences, names TO {role}",
                  f"GRANT USAGE ON SEQUENCE results_id_seq TO {role}")
        limited = {"KESTRUNE_LEDGER": self.uri.replace("kestrune@", f"{role}@")}

        self.adapter(slots, "R1", 0x340)
        line = self.station(slots, "line-1", "--http", "127.0.0.1:0", env=limited)
        self.addCleanup(line.kill)
        page = line.stderr.readline()
        state_url = page.split("the operator's page is at ", 1)[1].split()[0] + "api/state"
        while (event := json.loads(line.stdout.readline()))["event"] != "result":
            pass
        self.assertEqual((event["result"], event.get("ledger-refused"), event.get("ledger-waiting")),
                         ("ok", 1, None), event)
        self.assertIn("permission denied for table results", event["message"])
        self.assertIn("set aside", event["message"])
        with urllib.request.urlopen(state_url, timeout=10) as answer:
            counters = json.load(answer)["counters"]
        self.assertEqual((counters["ledger-refused"], counters["ledger-waiting"]), (1, 0))
        line.send_signal(signal.SIGINT)
        status, _, err = self.results(line)
        self.assertEqual(status, 1, "a row not in the ledger is a failure")

        def push(*args):
            pushed = self.cli.run("ledger", "push", *args, env=limited)
            return pushed.returncode, pushed.stdout.splitlines()

        # Listed with the server's reason; sent again before the grant, refused again.
        for args in ((), ("--retry-refused",)):
            status, lines = push(*args)
            self.assertEqual(status, 1)
            self.assertEqual(lines[0], "sent 0 rows; 0 wait")
            self.assertRegex(lines[1], r"^set aside: \S+ R1 0002:5B:000340 ok: .*"
                             r"permission denied for table results")

        self.psql(f"GRANT INSERT ON results TO {role}")
        # A later row is not held up by the one set aside.
        os.remove(slots / "R1")
        self.adapter(slots, "R2", 0x341)
        status, results, err = self.results(self.station(slots, "line-1", "--count", "1",
                                                         env=limited))
        self.assertEqual(status, 0, err)
        self.assertEqual(results["R2"].get("ledger-refused"), 1, results)
        self.assertEqual([r["address"] for r in self.rows()], ["0002:5B:000341"])

        self.assertEqual(push("--retry-refused"), (0, ["sent 1 rows; 0 wait"]))
        self.assertEqual(push(), (0, ["sent 0 rows; 0 wait"]))
        self.assertEqual([(r["address"], r["result"]) for r in self.rows()],
                         [("0002:5B:000341", "ok"), ("0002:5B:000340", "ok")])

    def test_the_several_stations_section_runs_as_written(self):
        cwd = self.work / "readme"
        cwd.mkdir()
        # The profile of the section above.
        for name, text in readme.files("## Production line").items():
            (cwd / name).write_text(text)
        slots = self.work / "slots"
        self.adapter(slots, "A1", 0x350)
        env = self.cli.environment({"PATH": f"{paths.CLI.parent}:/usr/bin:/bin"})
        replace = {"postgresql://station@ledger.example/line": self.uri, "/dev/kestrune": slots}
        expected = [
            ("export KESTRUNE_LEDGER=", None),
            ("--station line-2", 'A1: ok 0002:5B:000350 "Unit-0001"'),
            ("list --since 2026-12-17", "line-2"),
            ("push --retry-refused", "sent 0 rows; 0 wait"),
        ]
        commands = readme.commands("### Several stations")
        self.assertEqual(len(commands), len(expected), commands)
        for line, (end, shown) in zip(commands, expected):
            with self.subTest(line):
                self.assertTrue(line.endswith(end) or line.startswith(end), line)
                if line.startswith("export "):
                    name, _, value = line[len("export "):].partition("=")
                    for placeholder, real in replace.items():
                        value = value.replace(placeholder, str(real))
                    env[name] = value
                    continue
                run = run_readme_line(self, line, cwd, replace, env,
                                      until=shown if " station " in line else None)
                self.assertIn(shown, run.out)
        self.assertEqual([(r["station"], r["address"]) for r in self.rows()],
                         [("line-2", "0002:5B:000350")])

    def psql(self, *statements):
        arguments = [word for statement in statements for word in ("-c", statement)]
        subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", self.uri, *arguments], check=True,
                       capture_output=True)

    def test_a_ledger_that_refuses_or_does_not_answer_says_libpqs_reason_and_never_the_password(self):
        password = os.environ["PGPASSWORD"]
        self.profile.write_text('handshake = "on"\n')
        (self.work / "slots").mkdir()
        host = self.uri.split("@", 1)[1].split("/", 1)[0]
        cases = [
            (self.uri, "wrong-" + password, 2, "password authentication failed"),
            (self.uri.replace("kestrune@", f"kestrune:{password}@"), password, 2,
             "carries a password"),
            (self.uri.replace(host, "127.0.0.1:notaport"), password, 2, "invalid"),
            (self.uri.replace(host, "127.0.0.1:1"), password, 1, "ledger unreachable"),
        ]
        for uri, given, status, reason in cases:
            with self.subTest(reason=reason):
                listed = self.cli.run("ledger", "--ledger", uri, "list",
                                      env={"PGPASSWORD": given})
                self.assertEqual(listed.returncode, status, listed.stderr)
                self.assertIn(reason, listed.stderr)
                self.assertNotIn(password, listed.stdout + listed.stderr)
                if status == 1:
                    continue  # a station waits for the server meanwhile
                station = self.station(self.work / "slots", "line-1", "--ledger", uri,
                                       env={"PGPASSWORD": given})
                out, err = station.communicate(timeout=30)
                self.assertEqual(station.returncode, 2, err)
                self.assertIn(reason, err)
                self.assertNotIn(password, out + err)


if __name__ == "__main__":
    unittest.main()
