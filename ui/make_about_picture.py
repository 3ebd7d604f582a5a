#!/usr/bin/env python3
"""Draws the about box's 32x32 picture and writes it as a 24-bit BMP.

The picture shows what the plug-in does to a frame: the top-left quarter holds
the letter F as it is, the top-right quarter the same letter mirrored, the
bottom-left quarter flipped upside down, and the bottom-right quarter with its
colours inverted. Grey dashes mark the mirror axes.

Usage: make_about_picture.py OUTPUT.bmp
"""
import struct
import sys

SIZE = 32
QUARTER = 15  # pixels per quarter; a 2-pixel axis separates the quarters

PAPER = (255, 236, 150)  # light yellow
INK = tuple(255 - c for c in PAPER)  # its exact inverse: dark blue
AXIS_DARK = (96, 96, 96)
AXIS_LIGHT = (200, 200, 200)

GLYPH = [
    "XXXXXXXX.",
    "XXXXXXXX.",
    "XX.......",
    "XX.......",
    "XXXXXX...",
    "XXXXXX...",
    "XX.......",
    "XX.......",
    "XX.......",
    "XX.......",
    "XX.......",
]
GLYPH_X = 3
GLYPH_Y = 2


def quarter(mirror=False, flip=False, invert=False):
    """One 15x15 quarter, rows top to bottom, as (r, g, b) tuples."""
    paper, ink = (INK, PAPER) if invert else (PAPER, INK)
    rows = [[paper] * QUARTER for _ in range(QUARTER)]
    for gy, line in enumerate(GLYPH):
        for gx, cell in enumerate(line):
            if cell == "X":
                rows[GLYPH_Y + gy][GLYPH_X + gx] = ink
    if mirror:
        rows = [list(reversed(row)) for row in rows]
    if flip:
        rows = list(reversed(rows))
    return rows


def picture():
    """The whole picture, rows top to bottom."""
    image = [[AXIS_LIGHT] * SIZE for _ in range(SIZE)]
    # Dashed axes through the middle (columns and rows 15 and 16).
    for i in range(SIZE):
        dash = AXIS_DARK if (i // 2) % 2 == 0 else AXIS_LIGHT
        for a in (QUARTER, QUARTER + 1):
            image[i][a] = dash
            image[a][i] = dash
    quarters = {
        (0, 0): quarter(),
        (1, 0): quarter(mirror=True),
        (0, 1): quarter(flip=True),
        (1, 1): quarter(invert=True),
    }
    for (qx, qy), rows in quarters.items():
        ox = qx * (QUARTER + 2)
        oy = qy * (QUARTER + 2)
        for y, row in enumerate(rows):
            for x, colour in enumerate(row):
                image[oy + y][ox + x] = colour
    return image


def bmp_bytes(image):
    """BITMAPFILEHEADER + 40-byte BITMAPINFOHEADER, 24 bpp, BI_RGB, bottom-up."""
    height = len(image)
    width = len(image[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(image):  # bottom-up: the last row comes first
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(bmp_bytes(picture()))


if __name__ == "__main__":
    main()
