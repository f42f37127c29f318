"""Fault soak: PS writes, reads and clears through the library against an
adapter whose line drops, corrupts and duplicates frames."""

import json
import subprocess
import unittest

from kestrune_e2e import paths
from kestrune_e2e.adapter import Adapter

ROUNDS = 300
SEED = 20240611
FAULTS = ["--drop", "0.03", "--corrupt", "0.03", "--duplicate", "0.03", "--seed", str(SEED)]


class FaultSoak(unittest.TestCase):
    def test_reads_match_writes_and_store_holds_what_was_reported(self):
        work = paths.WORK / "soak"
        subprocess.run(["rm", "-rf", str(work)], check=True)
        adapter = Adapter(work, work / "pty", "--mode", "link", "--no-pace", *FAULTS)
        self.addCleanup(adapter.stop)
        adapter.start()
        model_path = work / "model.json"
        soak = subprocess.run(
            [str(paths.SOAK), "--port", str(adapter.link), "--rounds", str(ROUNDS), "--seed",
             str(SEED), "--model", str(model_path)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
        print(soak.stdout, end="")
        self.assertEqual(soak.returncode, 0, soak.stdout)
        adapter.stop()

        faults = adapter.trace().count("fault:")
        self.assertGreater(faults, ROUNDS // 10, "the line was hardly faulty")
        # What the library reported must be what the adapter keeps on disk.
        stored = adapter.implementation()
        model = json.loads(model_path.read_text())
        for key_text, possible in model.items():
            key = int(key_text, 16)
            with self.subTest(key=key_text):
                self.assertIn(stored.get(key), possible)


if __name__ == "__main__":
    unittest.main()
