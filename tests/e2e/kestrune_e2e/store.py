"""The adapter's store files: one key a line, `&0299 = 483e`, hexadecimal,
`//` comments, a key with no words written as `&0294 =`."""

import re

_LINE = re.compile(r"^&([0-9a-fA-F]{1,4})\s*=\s*((?:[0-9a-fA-F]{1,4}\s*)*)$")


def parse(text, name="store"):
    """Returns {key: [words]}; raises ValueError naming the bad line."""
    keys = {}
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("//", 1)[0].strip()
        if not line:
            continue
        match = _LINE.match(line)
        if not match:
            raise ValueError(f"{name}:{number}: not a key line: {line!r}")
        key = int(match.group(1), 16)
        if key in keys:
            raise ValueError(f"{name}:{number}: key {key:04x} given twice")
        keys[key] = [int(word, 16) for word in match.group(2).split()]
    return keys


def load(path):
    """The keys of a store file; an absent file is an empty store."""
    try:
        text = path.read_text()
    except FileNotFoundError:
        return {}
    return parse(text, str(path))


def text_words(text):
    """A text key's words: one character a word."""
    return [ord(c) for c in text]


def packed_text(words):
    """A text packed two characters a word, low byte first, ending at a zero."""
    data = bytearray()
    for word in words:
        data += bytes([word & 0xFF, word >> 8])
    return data.split(b"\0", 1)[0].decode("latin-1")
