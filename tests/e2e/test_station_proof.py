"""kestrune-cli station --prove against virtual adapters over the air: each
unit is written, warm reset into data mode and proven by a golden adapter
of the pool before it is ok; the goldens' own stores are never written."""

import time
import unittest

import test_station
from kestrune_e2e.adapter import Adapter
from test_station import address, address_key

DEAD_RADIO = "no connection over the air within 10 s"
WRONG_SPEED = "the unit sends nothing at 115200 8E1"


class StationProofTest(unittest.TestCase):
    # The station's own helpers, without its tests.
    adapter = test_station.StationTest.adapter
    station = test_station.StationTest.station
    finish = test_station.StationTest.finish
    rows = test_station.StationTest.rows
    wait_for = test_station.StationTest.wait_for

    def setUp(self):
        test_station.StationTest.setUp(self)
        self.air = self.work / "air"
        self.profile.write_text('name = "Pump-{seq:3}"\nrole = "slave"\ndiscoverable = "on"\n')

    def unit(self, slot, lap, *options):
        return self.adapter(slot, lap, "--air", self.air, *options)

    def golden(self, n):
        """A golden adapter on a fixed port of its own, outside the slots."""
        workdir = self.work / f"golden{n}"
        (workdir / "store").mkdir(parents=True)
        (workdir / "store" / "implementation.psr").write_text(address_key(0xF00000 + n))
        adapter = Adapter(workdir, self.work / f"golden{n}.link", "--no-pace", "--air", self.air)
        self.addCleanup(adapter.stop)
        return adapter.start()

    @staticmethod
    def stores(adapter):
        return {path.name: path.read_bytes() for path in sorted(adapter.store_dir.iterdir())}

    def prove(self, goldens, *args):
        options = []
        for golden in goldens:
            options += ["--prove", golden.link]
        return self.station(*options, *args)

    def test_eight_slots_proven_by_a_pool_of_two_goldens(self):
        goldens = [self.golden(0), self.golden(1)]
        before = [self.stores(golden) for golden in goldens]
        units = [self.unit(f"A{n}", n) for n in range(1, 9)]
        report = self.work / "report.csv"
        status, results, events, err = self.finish(
            self.prove(goldens, "--count", "8", "--report", report), timeout=180)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(results), 8, results)
        for slot, result in results.items():
            self.assertEqual(result["result"], "ok", result)
            self.assertEqual(result["proof"]["bytes"], 512, result)
            self.assertGreater(result["proof"]["seconds"], 0)
            self.assertGreaterEqual(result["seconds"], result["proof"]["seconds"])
        states = [e["state"] for e in events if e["event"] == "state" and e["slot"] == "A1"]
        self.assertLess(states.index("resetting"), states.index("proving"))

        rows = self.rows()
        self.assertEqual(len(rows), 8)
        for row in rows:
            self.assertEqual(row["result"], "ok")
            self.assertEqual(row["proof_bytes"], 512)
            self.assertGreater(row["proof_seconds"], 0)
        reported = report.read_text().splitlines()
        self.assertTrue(reported[0].endswith(",proof-seconds,proof-bytes"), reported[0])
        self.assertTrue(all(line.endswith(",512") for line in reported[1:]), reported)

        # Both goldens proved units, and are as they were: nothing of a unit kept.
        for golden, stored in zip(goldens, before):
            self.assertIn("warm reset: rebooting, RAM store kept", golden.trace())
            self.assertEqual(self.stores(golden), stored)
        for n, unit in enumerate(units, 1):
            self.assertIn(address(n), "".join(g.trace() for g in goldens))

    def test_a_dead_radio_fails_with_its_reason_and_backup(self):
        goldens = [self.golden(0), self.golden(1)]
        self.unit("A1", 1, "--air-dead")
        status, results, events, err = self.finish(
            self.prove(goldens, "--count", "1"), timeout=120)
        self.assertEqual(status, 1, err)
        result = results["A1"]
        self.assertEqual(result["result"], "failed")
        self.assertEqual(result["message"], DEAD_RADIO)
        self.assertTrue(result["backup"], result)
        self.assertEqual(result["proof"]["bytes"], 0)
        self.assertEqual(self.rows()[0]["message"], DEAD_RADIO)
        # The unit was the fault: both goldens tried it and both stay.
        self.assertNotIn("left the pool", err)

    def test_a_unit_at_a_speed_its_serial_side_cannot_keep_fails_and_no_golden_is_blamed(self):
        self.profile.write_text(self.profile.read_text() + 'baud = 115200\nparity = "even"\n')
        goldens = [self.golden(0), self.golden(1)]
        self.unit("A1", 1, "--data-baud-limit", "57600")
        status, results, events, err = self.finish(
            self.prove(goldens, "--count", "1"), timeout=120)
        self.assertEqual(status, 1, err)
        result = results["A1"]
        self.assertEqual(result["result"], "failed")
        self.assertEqual(result["message"], WRONG_SPEED)
        self.assertTrue(result["backup"], result)
        self.assertEqual(self.rows()[0]["message"], WRONG_SPEED)
        # The air carried the golden's bytes to the unit: the unit is the fault.
        self.assertIn(f"air: connected to {address(1)}",
                      "".join(golden.trace() for golden in goldens))
        self.assertNotIn("left the pool", err)

    def test_a_golden_unplugged_during_a_proof_leaves_and_the_other_proves_the_unit(self):
        goldens = [self.golden(0), self.golden(1)]
        # The unit answers its calls late, so the first golden is pulled mid-proof.
        self.unit("A1", 1, "--air-page", "3000")
        process = self.prove(goldens, "--count", "1")
        deadline = time.monotonic() + 60
        while "RAM store kept" not in goldens[0].trace():
            self.assertLess(time.monotonic(), deadline, goldens[0].trace())
            time.sleep(0.05)
        goldens[0].stop()
        status, results, events, err = self.finish(process, timeout=120)
        self.assertEqual(status, 0, err)
        self.assertEqual(results["A1"]["result"], "ok", results)
        self.assertEqual(results["A1"]["proof"]["bytes"], 512)
        self.assertIn(f"golden adapter {goldens[0].link} left the pool: cannot be reached", err)
        self.assertIn(f"air: connected to {address(1)}", goldens[1].trace())

    def test_the_last_golden_gone_pauses_the_station(self):
        golden = self.golden(0)
        golden.stop()
        self.unit("A1", 1)
        process = self.prove([golden])
        seen = self.wait_for(process, lambda events: any(e["event"] == "result" for e in events),
                             "result", timeout=60)
        result = [e for e in seen if e["event"] == "result"][0]
        self.assertEqual(result["result"], "failed")
        self.assertEqual(result["message"], "no golden adapter left in the pool to prove it")
        self.assertTrue(result["backup"], result)
        # Another unit plugged in is seen and left alone: with none left to
        # prove it, nothing is written.
        self.unit("A2", 2)
        seen += self.wait_for(process, lambda events: any(
            e["slot"] == "A2" and e.get("state") == "settling" for e in events), "A2 seen")
        process.terminate()
        status, results, events, err = self.finish(process, seen)
        self.assertIn(f"golden adapter {golden.link} left the pool: cannot be reached", err)
        self.assertIn("no golden adapter left in the pool", err)
        self.assertNotIn("A2", results)
        self.assertEqual([e["state"] for e in events if e["slot"] == "A2"], ["settling"])


if __name__ == "__main__":
    unittest.main()
