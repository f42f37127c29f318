"""The configuration form as the driver dumps it, and what a Read should
make it show for given keys."""

import re

from . import paths, store

# Control ids, taken from the program's own resource header.
IDS = {name: int(value) for name, value in re.findall(
    r"#define\s+(IDC_\w+)\s+(\d+)", (paths.ROOT / "app" / "resource.h").read_text())}
globals().update(IDS)

BAUD_CODES = [5, 10, 20, 39, 79, 157, 236, 472, 944, 1887, 3775, 5662, 7550, 11325, 15099]
KEY_UART_CONFIG, KEY_DEEP_SLEEP, KEY_HANDSHAKE, KEY_SPP_ROLE = 0x01C2, 0x0229, 0x0290, 0x0291
KEY_DEVICE_NAME, KEY_PIN_CODE, KEY_UART_FORMAT, KEY_PEER_BDADDR = 0x0293, 0x0294, 0x0295, 0x0297
KEY_DEVICE_FLAGS, KEY_FIRMWARE_VERSION, KEY_BDADDR = 0x0299, 0x02B2, 0x0001
PIN_LINKED_KEYS = list(range(0x02B3, 0x02BC))

# What "values" reports for each kind of control.
TEXTS = ["IDC_DEVICE_NAME", "IDC_PIN_CODE", "IDC_LOCAL_NAP", "IDC_LOCAL_UAP", "IDC_LOCAL_LAP",
         "IDC_PEER_NAP", "IDC_PEER_UAP", "IDC_PEER_LAP", "IDC_FIRMWARE_VERSION"]
LISTS = ["IDC_COM_PORT", "IDC_BAUD_RATE", "IDC_PARITY", "IDC_STOP_BITS", "IDC_FLOW_CONTROL",
         "IDC_DISCOVERABLE", "IDC_RECONNECT", "IDC_AT_RESPONSE", "IDC_HANDSHAKE",
         "IDC_DEEP_SLEEP"]
CHECKS = ["IDC_MASTER_MODE", "IDC_SLAVE_MODE", "IDC_PREDEFINED_PEER"]


class Dump:
    """One `dump` of the driver, by control name."""

    def __init__(self, result):
        self.caption = result["caption"]
        self.controls = {c["id"]: c for c in result["controls"]}

    def control(self, name):
        return self.controls[IDS[name]]

    def enabled(self, name):
        return self.control(name)["enabled"]

    def values(self):
        """The settings the form shows: texts, list selections, check states."""
        shown = {}
        for name in TEXTS:
            shown[name] = self.control(name)["text"]
        for name in LISTS:
            shown[name] = self.control(name)["sel"]
        for name in CHECKS:
            shown[name] = self.control(name)["check"]
        return shown

    def describe(self):
        """Lines for people: each visible setting with the text it shows."""
        lines = []
        for name in TEXTS + LISTS + CHECKS:
            control = self.control(name)
            if not control["visible"]:
                continue
            label = name[4:].replace("_", " ").lower()
            if name in CHECKS:
                value = "checked" if control["check"] == 1 else "unchecked"
            elif name == "IDC_PIN_CODE":
                # A secret: shown as the form shows it, one mark a character.
                value = "*" * len(control["text"])
            else:
                value = control["text"]
            lines.append(f"{label:>16}: {value}")
        return lines


def hex_text(value, digits):
    return f"{value:0{digits}X}"


def shown_after_read(keys):
    """What Read makes the form show from these keys, for the values the
    tool itself writes (every key present and well formed)."""
    role = keys[KEY_SPP_ROLE][0]
    flags = keys[KEY_DEVICE_FLAGS][0]
    bdaddr = keys[KEY_BDADDR]
    peer = keys[KEY_PEER_BDADDR]
    uart = keys[KEY_UART_FORMAT]
    return {
        "IDC_DEVICE_NAME": "".join(chr(w & 0xFF) for w in keys[KEY_DEVICE_NAME]),
        "IDC_PIN_CODE": "".join(chr(w & 0xFF) for w in keys[KEY_PIN_CODE]),
        "IDC_LOCAL_NAP": hex_text(bdaddr[3], 4),
        "IDC_LOCAL_UAP": hex_text(bdaddr[2] & 0xFF, 2),
        "IDC_LOCAL_LAP": hex_text((bdaddr[0] << 16) | bdaddr[1], 6),
        "IDC_PEER_NAP": hex_text(peer[3], 4),
        "IDC_PEER_UAP": hex_text(peer[2] & 0xFF, 2),
        "IDC_PEER_LAP": hex_text((peer[0] << 16) | peer[1], 6),
        "IDC_FIRMWARE_VERSION": store.packed_text(keys[KEY_FIRMWARE_VERSION]),
        "IDC_BAUD_RATE": BAUD_CODES.index(uart[0]),
        "IDC_PARITY": uart[1],
        "IDC_STOP_BITS": uart[2],
        "IDC_FLOW_CONTROL": 1 if keys[KEY_UART_CONFIG][0] & 0x0008 else 0,
        "IDC_DISCOVERABLE": 1 if flags & 0x0002 else 0,
        "IDC_RECONNECT": 1 if flags & 0x0001 else 0,
        "IDC_AT_RESPONSE": 0 if flags & 0x4000 else 1,
        "IDC_HANDSHAKE": 1 if keys[KEY_HANDSHAKE] == [1] else 0,
        "IDC_DEEP_SLEEP": 1 if keys[KEY_DEEP_SLEEP] == [1] else 0,
        "IDC_MASTER_MODE": 1 if role == 4 else 0,
        "IDC_SLAVE_MODE": 1 if role == 5 else 0,
    }
