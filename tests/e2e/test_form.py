"""Kestrune.exe under Wine against the virtual adapter, worked through the
driver: what the form shows, what lands in the adapter's store files, and
how the form behaves when the adapter dies.

Run inside scripts/with-wine.sh (scripts/e2e.sh does). The steps of each
class share one form and one adapter and run in the order of their names."""

import shutil
import sys
import time
import unittest

from kestrune_e2e import paths, store, wine
from kestrune_e2e.adapter import Adapter
from kestrune_e2e.form import (
    IDC_BAUD_RATE, IDC_COM_PORT, IDC_DEFAULT, IDC_DEVICE_NAME, IDC_DISCONNECT,
    IDC_DISCOVERABLE, IDC_FLOW_CONTROL, IDC_MASTER_MODE, IDC_PARITY, IDC_PEER_LAP, IDC_PEER_NAP,
    IDC_PEER_UAP, IDC_PIN_CODE, IDC_PREDEFINED_PEER, IDC_READ, IDC_RESET, IDC_SLAVE_MODE,
    IDC_STOP_BITS, IDC_WRITE, PIN_LINKED_KEYS, Dump, shown_after_read)

COM1_LINK = paths.WORK / "com1.pty"
COM12_LINK = paths.WORK / "com12.pty"
LINK_UP = "link: garrulous"
WRITE_MESSAGES = {
    "Set SPP role unsuccessfully!!", "Set device name unsuccessfully!!",
    "Set peer BDADDR unsuccessfully!!", "Set device discoverable unsuccessfully!!",
    "Set device reconnected unsuccessfully!!", "Set PIN code unsuccessfully!!",
    "Set device handshake unsuccessfully!!", "Set UART baudrate unsuccessfully!!",
    "Set UART configuration unsuccessfully!!",
}


def figure(text):
    print(f"FIGURE: {text}", file=sys.stderr)


def texts(result):
    return [box["text"] for box in result["messages"]]


def words(text):
    return store.text_words(text)


@unittest.skipUnless(wine.has_wine_session(), "needs scripts/with-wine.sh")
class FormSession(unittest.TestCase):
    """One adapter, mapped to a COM port, and one running form."""

    name = None
    link = None
    initial_store = ""

    @classmethod
    def setUpClass(cls):
        cls.work = paths.WORK / cls.name
        shutil.rmtree(cls.work, ignore_errors=True)
        (cls.work / "adapter" / "store").mkdir(parents=True)
        if cls.initial_store:
            (cls.work / "adapter" / "store" / "implementation.psr").write_text(cls.initial_store)
        cls.adapter = Adapter(cls.work / "adapter", cls.link, "--mode", "data", "--pace")
        cls.addClassCleanup(cls.adapter.stop)
        cls.adapter.start()
        wine.prepare({"COM1": COM1_LINK, "COM12": COM12_LINK})
        cls.form = wine.Form(cls.work / "form")
        cls.addClassCleanup(cls.form.stop)
        cls.form.start()

    def press(self, control, *before):
        """Runs the commands before, then presses control; its result."""
        return self.form.drive(*before, "press", control)

    def dump(self):
        return Dump(self.form.drive("dump"))

    def effective_keys(self):
        """What a read with the form's store mask finds for each key."""
        return {**self.adapter.factory(), **self.adapter.implementation()}

    def assertShows(self, expected, dump=None):
        shown = (dump or self.dump()).values()
        self.assertEqual({name: shown[name] for name in expected}, expected)

    def assertCommandsEnabled(self, dump):
        for control in ("IDC_WRITE", "IDC_READ", "IDC_DEFAULT"):
            self.assertTrue(dump.enabled(control), control)


class OnCom1(FormSession):
    """COM1: Read, Write in both roles, Default, Reset and Disconnect."""

    name = "com1"
    link = COM1_LINK
    # The nine keys that hang on the PIN hold something, so that their
    # clearing shows.
    initial_store = "".join(f"&{key:04x} = 1111\n" for key in PIN_LINKED_KEYS)

    def test_1_read_shows_the_factory_configuration(self):
        result = self.press(IDC_READ)
        self.assertEqual(texts(result), [])
        figure(f"Read on COM1 with the pre-open command and the open: {result['ms']} ms")
        dump = self.dump()
        self.assertShows(shown_after_read(self.adapter.factory()), dump)
        self.assertShows({"IDC_DEVICE_NAME": "Wireless 2.4G RS-232", "IDC_BAUD_RATE": 3,
                          "IDC_SLAVE_MODE": 1, "IDC_DISCOVERABLE": 1, "IDC_AT_RESPONSE": 0}, dump)
        self.assertFalse(dump.enabled("IDC_CONNECT"))
        self.assertTrue(dump.enabled("IDC_DISCONNECT"))
        self.assertTrue(dump.enabled("IDC_RESET"))
        self.assertCommandsEnabled(dump)
        trace = self.adapter.trace()
        self.assertEqual(trace.count('rx data 9 bytes "AT+BTI1\\x0d\\x00"'), 1)
        self.assertIn("AT+BTI1: switching to link mode, AT responses off", trace)

    def test_2_write_as_master_with_a_predefined_peer(self):
        result = self.press(
            IDC_WRITE,
            "check", IDC_MASTER_MODE, 1, "check", IDC_PREDEFINED_PEER, 1,
            "set-text", IDC_DEVICE_NAME, "Kestrel Bench 07", "set-text", IDC_PIN_CODE, "90125",
            "set-text", IDC_PEER_NAP, "1a2b", "set-text", IDC_PEER_UAP, "3c",
            "set-text", IDC_PEER_LAP, "4d5e6f",
            "select", IDC_BAUD_RATE, 7, "select", IDC_PARITY, 2, "select", IDC_STOP_BITS, 1,
            "select", IDC_FLOW_CONTROL, 1)
        self.assertEqual(texts(result), [])
        figure(f"Write (master, pre-defined peer) with its 1000 ms pause: {result['ms']} ms")
        # The whole implementation store: what Write put there and nothing
        # else; the PIN's nine keys are gone.
        self.assertEqual(self.adapter.implementation(), {
            0x0291: [4],
            0x0293: words("Kestrel Bench 07"),
            0x0297: [0x004D, 0x5E6F, 0x003C, 0x1A2B],
            # 0x483e read from the factory store; discoverable cleared, then
            # both reconnection bits set.
            0x0299: [0x493D],
            0x0294: words("90125"),
            0x0290: [0],
            0x0229: [0],
            0x0295: [472, 2, 1],
            0x01C2: [0x08A8],
        })

        self.assertEqual(texts(self.press(IDC_READ)), [])
        dump = self.dump()
        self.assertShows(shown_after_read(self.effective_keys()), dump)
        self.assertShows({"IDC_MASTER_MODE": 1, "IDC_SLAVE_MODE": 0, "IDC_PREDEFINED_PEER": 1,
                          "IDC_PEER_NAP": "1A2B", "IDC_PEER_UAP": "3C", "IDC_PEER_LAP": "4D5E6F",
                          "IDC_RECONNECT": 1, "IDC_DISCOVERABLE": 0}, dump)
        self.assertTrue(dump.enabled("IDC_PEER_LAP"))
        self.assertFalse(dump.enabled("IDC_DISCOVERABLE"))

    def test_3_write_as_slave_made_discoverable(self):
        result = self.press(
            IDC_WRITE,
            "check", IDC_SLAVE_MODE, 1, "select", IDC_DISCOVERABLE, 1,
            "set-text", IDC_DEVICE_NAME, "Slave Side", "set-text", IDC_PIN_CODE, "",
            "select", IDC_BAUD_RATE, 10, "select", IDC_PARITY, 1, "select", IDC_STOP_BITS, 0,
            "select", IDC_FLOW_CONTROL, 0)
        self.assertEqual(texts(result), [])
        self.assertEqual(self.adapter.implementation(), {
            0x0291: [5],
            0x0293: words("Slave Side"),
            0x0297: [0x004D, 0x5E6F, 0x003C, 0x1A2B],  # a slave leaves the peer alone
            0x0299: [0x483E],  # discoverable set, both reconnection bits cleared
            0x0294: [],  # an empty PIN is a value of no words
            0x0290: [0],
            0x0229: [0],
            0x0295: [3775, 1, 0],
            0x01C2: [0x0880],
        })

        self.assertEqual(texts(self.press(IDC_READ)), [])
        dump = self.dump()
        self.assertShows(shown_after_read(self.effective_keys()), dump)
        self.assertShows({"IDC_SLAVE_MODE": 1, "IDC_MASTER_MODE": 0, "IDC_DISCOVERABLE": 1,
                          "IDC_PIN_CODE": "", "IDC_BAUD_RATE": 10, "IDC_PARITY": 1}, dump)
        # Still checked from the master read, but out of reach.
        self.assertEqual(dump.control("IDC_PREDEFINED_PEER")["check"], 1)
        self.assertFalse(dump.enabled("IDC_PREDEFINED_PEER"))
        self.assertTrue(dump.enabled("IDC_DISCOVERABLE"))

    def test_4_default_restores_the_factory_set(self):
        factory = self.adapter.factory()
        result = self.press(IDC_DEFAULT)
        self.assertEqual(texts(result), [])
        figure(f"Default with its read-back and 1000 ms pause: {result['ms']} ms")
        stored = self.adapter.implementation()
        expected = {0x0291: [5], 0x0299: [0x483E], 0x0293: words("Wireless 2.4G RS-232"),
                    0x0297: [0, 0, 0, 0], 0x0294: factory[0x0294], 0x0295: [39, 0, 0],
                    0x01C2: [0x0880]}
        self.assertEqual({key: stored.get(key) for key in expected}, expected)
        # Handshake and deep sleep are no part of the factory set.
        self.assertEqual((stored[0x0290], stored[0x0229]), ([0], [0]))
        self.assertShows(shown_after_read(factory))

    def test_5_reset_keeps_the_session(self):
        links_before = self.adapter.trace().count(LINK_UP)
        self.assertEqual(texts(self.press(IDC_RESET)), [])
        trace = self.adapter.trace()
        self.assertIn("cold reset: rebooting", trace)
        self.assertEqual(trace.count(LINK_UP), links_before + 1, "the link came back once")
        dump = self.dump()
        self.assertTrue(dump.enabled("IDC_RESET"))
        self.assertTrue(dump.enabled("IDC_DISCONNECT"))
        self.assertFalse(dump.enabled("IDC_CONNECT"))

        self.assertEqual(texts(self.press(IDC_READ)), [])
        self.assertEqual(self.adapter.trace().count(LINK_UP), links_before + 1,
                         "Read used the session it had")
        self.assertShows(shown_after_read(self.effective_keys()))

    def test_6_disconnect_then_read_opens_a_new_session(self):
        links_before = self.adapter.trace().count(LINK_UP)
        self.assertEqual(texts(self.press(IDC_DISCONNECT)), [])
        dump = self.dump()
        self.assertTrue(dump.enabled("IDC_CONNECT"))
        self.assertFalse(dump.enabled("IDC_DISCONNECT"))

        self.assertEqual(texts(self.press(IDC_READ)), [])
        self.assertEqual(self.adapter.trace().count(LINK_UP), links_before + 1)
        dump = self.dump()
        self.assertFalse(dump.enabled("IDC_CONNECT"))
        self.assertShows(shown_after_read(self.effective_keys()), dump)


class OnCom12WithAtResponses(FormSession):
    """COM12, an adapter that answers the AT command, and its sudden death."""

    name = "com12"
    link = COM12_LINK
    # The factory flags with FLAG_AT_RESPONSE_OFF clear: the adapter
    # answers OK before it switches to link mode.
    initial_store = "&0299 = 083e\n"

    def test_1_read_works_with_at_responses_on(self):
        result = self.press(IDC_READ, "select", IDC_COM_PORT, 11)
        self.assertEqual(texts(result), [])
        self.assertIn("AT+BTI1: switching to link mode, answered OK", self.adapter.trace())
        keys = self.effective_keys()
        self.assertShows({**shown_after_read(keys), "IDC_AT_RESPONSE": 1, "IDC_COM_PORT": 11})

    def test_2_killed_adapter_gives_messages_within_seconds(self):
        writes_before = self.adapter.trace().count("PS write")
        process, out = self.form.driver("set-text", IDC_DEVICE_NAME, "On COM12", "press",
                                        IDC_WRITE, timeout_s=60)
        # Pull the plug once the first key has reached the adapter.
        wine.wait_until(lambda: self.adapter.trace().count("PS write") > writes_before, 30,
                        "the first write")
        killed = time.monotonic()
        self.adapter.kill()
        # The adapter is gone for good: its terminal's number may serve
        # someone else's terminal next, so the port leads nowhere now.
        self.link.unlink()
        result = wine.Form.results(process, out, timeout_s=60)[-1]
        after_kill = time.monotonic() - killed
        figure(f"Write with the adapter killed after its first key: press {result['ms']} ms, "
               f"{after_kill:.1f} s after the kill, {len(result['messages'])} messages")
        self.assertLess(after_kill, 60)
        messages = texts(result)
        self.assertTrue(messages, "the failed writes were reported")
        self.assertTrue(set(messages) <= WRITE_MESSAGES, messages)
        self.assertEqual(messages[-1], "Set UART configuration unsuccessfully!!")

        started = time.monotonic()
        result = self.press(IDC_READ, "press", IDC_DISCONNECT)
        figure(f"Disconnect and Read with the adapter gone: {time.monotonic() - started:.1f} s")
        # The pre-open command fails at its first step that needs the device:
        # the open on Windows; under Wine a mapped port whose device is gone
        # still opens, as something that is no serial port.
        messages = texts(result)
        self.assertIn(messages[0], {"Open COM port failed!!!", "SetupComm failed!!"})
        self.assertEqual(messages[1:], ["Can NOT open COM port!!"])
        self.assertCommandsEnabled(self.dump())

    def test_3_the_form_still_closes(self):
        result = self.form.drive("close", timeout_s=30)
        self.assertEqual(texts(result), [])
        self.form.process.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
