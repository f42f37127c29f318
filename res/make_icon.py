#!/usr/bin/env python3
"""Writes Kestrune.ico: a 32x32 and a 16x16 image of 16 colours (4 bits per
pixel), a serial plug on a blue tile. Run it again after changing the art."""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLUE, DARK_BLUE, GREY, WHITE, YELLOW, BLACK = 12, 4, 7, 15, 11, 0

ART_32 = """
................................
...oooooooooooooooooooooooooo...
..oBBBBBBBBBBBBBBBBBBBBBBBBBBo..
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
.oBBBBBBBBBBBWWWWBBBBBBBBBBBBBo.
.oBBBBBBBBBBBWBBWWBBBBBBBBBBBBo.
.oBBBBBBBBBBBWBBBWWBBBBBBBBBBBo.
.oBBBBBBBBWBBWBBWWBBBBBBBBBBBBo.
.oBBBBBBBBBWBWBWWBBBBBBBBBBBBBo.
.oBBBBBBBBBBWWWWBBBBBBBBBBBBBBo.
.oBBBBBBBBBWBWBWWBBBBBBBBBBBBBo.
.oBBBBBBBBWBBWBBWWBBBBBBBBBBBBo.
.oBBBBBBBBBBBWBBBWWBBBBBBBBBBBo.
.oBBBBBBBBBBBWBBWWBBBBBBBBBBBBo.
.oBBBBBBBBBBBWWWWBBBBBBBBBBBBBo.
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
.oBBBBBKKKKKKKKKKKKKKKKKKKBBBBo.
.oBBBBBKGGGGGGGGGGGGGGGGGKBBBBo.
.oBBBBBKGYGYGYGYGYGYGYGYGKBBBBo.
.oBBBBBBKGGGGGGGGGGGGGGGKBBBBBo.
.oBBBBBBKGYGYGYGYGYGYGYGKBBBBBo.
.oBBBBBBBKGGGGGGGGGGGGGKBBBBBBo.
.oBBBBBBBBKKKKKKKKKKKKKBBBBBBBo.
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
.oBBBBBBBBBBBBBBBBBBBBBBBBBBBBo.
..oBBBBBBBBBBBBBBBBBBBBBBBBBBo..
...oooooooooooooooooooooooooo...
................................
................................
"""

ART_16 = """
................
.oooooooooooooo.
.oBBBBBWWBBBBBo.
.oBBBBBWBWBBBBo.
.oBBBWBWWBBBBBo.
.oBBBBWWBBBBBBo.
.oBBBWBWWBBBBBo.
.oBBBBBWBWBBBBo.
.oBBBBBWWBBBBBo.
.oBBKKKKKKKKBBo.
.oBBKYGYGYGKBBo.
.oBBBKGYGYKBBBo.
.oBBBBKKKKBBBBo.
.oBBBBBBBBBBBBo.
.oooooooooooooo.
................
"""

COLOURS = {"B": BLUE, "o": DARK_BLUE, "W": WHITE, "K": BLACK, "G": GREY, "Y": YELLOW}


def image(art, size):
    rows = [r for r in art.strip("\n").split("\n")]
    assert len(rows) == size and all(len(r) == size for r in rows), size
    xor = bytearray()
    mask = bytearray()
    xor_stride = ((size * 4 + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):  # bottom-up
        line = bytearray(xor_stride)
        bits = bytearray(mask_stride)
        for x, ch in enumerate(row):
            colour = COLOURS.get(ch, 0)
            line[x // 2] |= colour << (4 if x % 2 == 0 else 0)
            if ch == ".":
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


def main(path):
    images = [(32, image(ART_32, 32)), (16, image(ART_16, 16))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Kestrune.ico")
