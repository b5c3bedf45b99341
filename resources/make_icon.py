#!/usr/bin/python3
"""Draws the launcher's icon and writes launcher.ico: 16, 20, 24, 32, 40, 48 and 128 px as 32-bit bitmaps,
256 px as PNG, all from one vector drawing (a ring with a tail on a rounded blue tile), each
size rendered on its own with 4x4 supersampling so that small sizes stay sharp.

Run: python3 make_icon.py [output.ico]   (standard library only)
"""
import math
import struct
import sys
import zlib

SIZES = (16, 20, 24, 32, 40, 48, 128, 256)
SAMPLES = 4


def coverage_tile(x, y):
    """Rounded square filling the canvas, corner radius 0.2 (unit coordinates 0..1)."""
    r = 0.2
    m = 0.03
    cx = min(max(x, m + r), 1 - m - r)
    cy = min(max(y, m + r), 1 - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def coverage_ring(x, y):
    """The ring of the Q and its tail towards the lower right."""
    d = math.hypot(x - 0.47, y - 0.46)
    if 0.19 <= d <= 0.30:
        return True
    # tail: a thick segment from (0.58, 0.60) to (0.80, 0.82)
    ax, ay, bx, by = 0.58, 0.60, 0.80, 0.82
    t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)
    t = min(max(t, 0.0), 1.0)
    px, py = ax + t * (bx - ax), ay + t * (by - ay)
    return math.hypot(x - px, y - py) <= 0.06


def pixel(size, px, py):
    """Premultiplied-free RGBA of one pixel, averaged over SAMPLES x SAMPLES points."""
    r = g = b = a = 0.0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if coverage_ring(x, y):
                r, g, b, a = r + 255, g + 250, b + 240, a + 1
            elif coverage_tile(x, y):
                # vertical gradient, deep blue to teal
                r += 20 + 20 * y
                g += 90 + 70 * (1 - y)
                b += 170 + 50 * (1 - y)
                a += 1
    n = SAMPLES * SAMPLES
    if a == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), round(255 * a / n))


def render(size):
    return [[pixel(size, x, y) for x in range(size)] for y in range(size)]


def bitmap_entry(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(colour) + bytes(mask)


def png_entry(size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else 'launcher.ico'
    images = []
    for size in SIZES:
        rows = render(size)
        images.append(png_entry(size, rows) if size == 256 else bitmap_entry(size, rows))
    directory = struct.pack('<HHH', 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    entries = b''
    for size, data in zip(SIZES, images):
        dimension = 0 if size == 256 else size
        entries += struct.pack('<BBBBHHII', dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(output, 'wb') as f:
        f.write(directory + entries + b''.join(images))


if __name__ == '__main__':
    main()
