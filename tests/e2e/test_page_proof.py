"""The operator's page of a station that proves its units over the air, in
Debian's chromium: the proof on the unit's tile, a golden that left the pool
and the pause for want of one."""

import unittest

from kestrune_e2e.adapter import Adapter
from test_page import PageCase, tile


class ProofPageTest(PageCase):

    def golden(self):
        workdir = self.work / "golden"
        (workdir / "store").mkdir(parents=True)
        (workdir / "store" / "implementation.psr").write_text("&0001 = 00f0 0000 005b 0002\n")
        adapter = Adapter(workdir, self.work / "golden.link", "--no-pace", "--air",
                          self.work / "air")
        self.adapters.append(adapter.start())
        return adapter

    def text_of(self, slot):
        return self.browser.eval(
            f"document.querySelector('.tile[data-slot=\"{slot}\"] .text').textContent")

    def test_the_tile_shows_the_proof_and_the_page_the_golden_that_left(self):
        self.profile.write_text('name = "Line-7"\nrole = "slave"\ndiscoverable = "on"\n')
        golden = self.golden()
        station = self.start_station("--prove", golden.link)
        self.open_page(station.url)
        self.plug("A1", "--air", self.work / "air")
        self.wait_tile("A1", "ok")
        self.assertRegex(self.text_of("A1"), r"^proof: 512 bytes over the air in \d+\.\d s$")
        self.assertTrue(self.browser.eval("document.getElementById('goldens').hidden"))

        golden.stop()
        self.plug("A2", "--air", self.work / "air")
        self.wait_tile("A2", "failed")
        self.assertEqual(self.text_of("A2"), "no golden adapter left in the pool to prove it")
        self.browser.wait("!document.getElementById('goldens').hidden")
        self.assertIn(f"golden adapter {golden.link} left the pool: cannot be reached",
                      self.browser.eval("document.getElementById('goldens').textContent"))
        self.browser.wait("document.getElementById('paused-badge').textContent === "
                          "'paused: no golden adapter left'")
        self.assertFalse(self.browser.eval("document.getElementById('paused-badge').hidden"))
        self.assertEqual(self.browser.eval(tile("A2", "color")), "red")


if __name__ == "__main__":
    unittest.main()
