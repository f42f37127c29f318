"""The README's examples, as a reader would copy them."""

import re

from . import paths


def section(heading):
    """The text under heading ("## Production line"), up to the next heading."""
    text = (paths.ROOT / "README.md").read_text()
    return text.split("\n" + heading + "\n", 1)[1].split("\n#", 1)[0]


def blocks(heading):
    """The section's indented code blocks, unindented, continuation lines joined."""
    found = re.findall(r"(?:^    .*\n?)+", section(heading), re.M)
    return [re.sub(r"\\\n\s*", "", re.sub(r"^    ", "", block, flags=re.M)) for block in found]


def commands(heading):
    """The section's shell lines: kestrune-cli commands and exports."""
    return [line.strip() for block in blocks(heading) for line in block.splitlines()
            if line.startswith(("kestrune-cli ", "export "))]


def files(heading):
    """The section's blocks that begin "# NAME": NAME and the text."""
    named = {}
    for block in blocks(heading):
        first, _, rest = block.partition("\n")
        if re.fullmatch(r"# [\w.-]+", first):
            named[first[2:]] = rest
    return named
