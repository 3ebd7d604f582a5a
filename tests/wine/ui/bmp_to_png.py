#!/usr/bin/env python3
"""Converts an uncompressed 24- or 32-bit BMP to an RGB PNG (standard library only).

Usage: bmp_to_png.py INPUT.bmp OUTPUT.png [SCALE]
SCALE (default 1) repeats every pixel SCALE times in both directions.
"""
import struct
import sys
import zlib


def read_bmp(path):
    """Returns (width, height, rows top to bottom of bytes r, g, b...)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    if header_size < 40 or planes != 1 or bpp not in (24, 32) or compression not in (0, 3):
        raise ValueError("unsupported BMP layout")
    bottom_up = height > 0
    height = abs(height)
    step = bpp // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(height):
        start = offset + y * stride
        line = data[start:start + width * step]
        rgb = bytearray()
        for x in range(width):
            b, g, r = line[x * step:x * step + 3]
            rgb += bytes((r, g, b))
        rows.append(bytes(rgb))
    if bottom_up:
        rows.reverse()
    return width, height, rows


def png_bytes(width, height, rows):
    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def scaled(width, height, rows, scale):
    out = []
    for row in rows:
        wide = bytearray()
        for x in range(width):
            wide += row[x * 3:x * 3 + 3] * scale
        out.extend([bytes(wide)] * scale)
    return width * scale, height * scale, out


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    scale = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    width, height, rows = read_bmp(sys.argv[1])
    if scale > 1:
        width, height, rows = scaled(width, height, rows, scale)
    with open(sys.argv[2], "wb") as f:
        f.write(png_bytes(width, height, rows))


if __name__ == "__main__":
    main()
