#!/usr/bin/env python3
"""Draws the application icon of Quillmere and writes it as a .ico file.

The motif: a white quill stroke across a blue disc. Each size (16, 32 and 48 pixels) is drawn
from the same geometry with 4x4 supersampling and stored as a 32-bit BGRA bitmap with its AND
mask, which every Windows version reads. Standard library only.

Usage: make_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4

DISC = (0x2B, 0x6C, 0xC4)   # blue, as (r, g, b)
RIM = (0x17, 0x3F, 0x7A)    # darker blue
QUILL = (0xFF, 0xFF, 0xFF)  # white


def covers_quill(x, y):
    """True where the quill lies, in unit coordinates (0..1, y down)."""
    # A feather: a lens along the diagonal from lower left to upper right, with a thin shaft.
    u = (x - y) / math.sqrt(2.0)          # across the diagonal
    v = (x + y - 1.0) / math.sqrt(2.0)    # along it, 0 at the centre
    if v < -0.42 or v > 0.40:
        return False
    half_width = 0.11 * math.cos(v / 0.42 * math.pi / 2) if v > -0.2 else 0.012
    return abs(u + 0.02) < half_width


def colour_at(x, y):
    """(r, g, b, a) at a point in unit coordinates."""
    r = math.hypot(x - 0.5, y - 0.5)
    if r > 0.48:
        return (0, 0, 0, 0)
    if covers_quill(x, y):
        return QUILL + (255,)
    if r > 0.42:
        return RIM + (255,)
    return DISC + (255,)


def draw(size):
    """Rows of (r, g, b, a) from the top, averaged over SAMPLES x SAMPLES points per pixel."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    c = colour_at(x, y)
                    for i in range(3):
                        acc[i] += c[i] * c[3]
                    acc[3] += c[3]
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(a),))
        rows.append(row)
    return rows


def bitmap(size):
    """The icon image: BITMAPINFOHEADER, BGRA pixels bottom-up, then the 1-bit AND mask."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for px, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[px // 8] |= 0x80 >> (px % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def icon():
    images = [bitmap(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(icon())


if __name__ == "__main__":
    main()
