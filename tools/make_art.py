#!/usr/bin/env python3
"""Draws the Windows module's icon and logo (generated files, committed):

  app/win32/tuksfx.ico  icon 100: a parcel and an arrow into it, 16, 32 and
                        48 pixels, 32-bit with alpha (the 48-pixel image as
                        PNG)
  app/win32/logo.bmp    bitmap 101: the left strip of the start and licence
                        dialogs, 8-bit with a small palette, run-length
                        encoded (92 x 302 pixels, the 61 x 186 dialog units
                        of its place at 96 dpi)

Usage: make_art.py [SOURCE_ROOT]
"""
import os
import struct
import sys
import zlib

PARCEL = (0xE8, 0xA3, 0x3D)
PARCEL_SIDE = (0xC7, 0x84, 0x26)
OUTLINE = (0x5A, 0x3A, 0x12)
TAPE = (0xF6, 0xD8, 0x9A)
ARROW = (0x2B, 0x6C, 0xB0)
ARROW_EDGE = (0x1A, 0x44, 0x72)
TOP = (0x14, 0x22, 0x3E)
BOTTOM = (0x2E, 0x6F, 0xA8)


def emblem(size):
    """The emblem as rows of colours (None = transparent), size x size."""
    s = size / 32.0
    rows = [[None] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0 * s)), min(size, int(round(y1 * s)))):
            for x in range(max(0, int(x0 * s)), min(size, int(round(x1 * s)))):
                rows[y][x] = colour

    # The parcel: body, darker right side, tape, outline.
    fill(4, 15, 28, 30, OUTLINE)
    fill(5, 16, 27, 29, PARCEL)
    fill(21, 16, 27, 29, PARCEL_SIDE)
    fill(13, 16, 16, 29, TAPE)
    fill(3, 12, 29, 16, OUTLINE)
    fill(4, 13, 28, 15, PARCEL)
    fill(13, 13, 16, 15, TAPE)
    # The arrow pointing down into the opening.
    fill(12, 1, 18, 9, ARROW_EDGE)
    fill(13, 1, 17, 9, ARROW)
    for i in range(6):
        fill(8 + i, 8 + i, 22 - i, 9 + i, ARROW_EDGE)
        fill(9 + i, 8 + i, 21 - i, 9 + i, ARROW)
    return rows


def icon_image(size):
    rows = emblem(size)
    pixels = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up
        for x in range(size):
            c = rows[y][x]
            pixels += bytes((c[2], c[1], c[0], 255)) if c else bytes(4)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(size):
            if rows[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def png_image(size):
    """The emblem as a PNG image (RGBA), the form icons from Windows Vista on
    accept for any size: a fraction of the bytes of an uncompressed one."""
    rows = emblem(size)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for c in row:
            raw += bytes((c[0], c[1], c[2], 255)) if c else bytes(4)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def write_icon(path, sizes, png_from=48):
    images = [png_image(s) if s >= png_from else icon_image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    open(path, "wb").write(out)


def rle8(rows):
    """Rows (top first) as 8-bit run-length data, bottom-up: each row as
    (count, index) runs, then end of line; end of bitmap after the last."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes((run, row[x]))
            x += run
        out += bytes((0, 0))
    out[-1] = 1  # the last end of line becomes the end of the bitmap
    return out


def write_logo(path, width=92, height=302):
    palette = []
    index = {}

    def colour(c):
        if c not in index:
            index[c] = len(palette)
            palette.append(c)
        return index[c]

    steps = 48
    gradient = []
    for i in range(steps):
        t = i / (steps - 1)
        gradient.append(colour(tuple(int(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))))
    rows = [[gradient[min(steps - 1, y * steps // height)]] * width for y in range(height)]
    mark = emblem(64)
    left, top = (width - 64) // 2, 28
    for y in range(64):
        for x in range(64):
            if mark[y][x]:
                rows[top + y][left + x] = colour(mark[y][x])
    # A thin light rule under the emblem and at the foot of the strip.
    rule = colour((0x9F, 0xC3, 0xE6))
    for x in range(12, width - 12):
        rows[top + 76][x] = rule
        rows[height - 14][x] = rule
    pixels = rle8(rows)
    table = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 3780, 3780,
                       len(palette), len(palette))
    offset = 14 + len(info) + len(table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    open(path, "wb").write(file_header + info + table + pixels)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    folder = os.path.join(root, "app", "win32")
    write_icon(os.path.join(folder, "tuksfx.ico"), [16, 32, 48])
    write_logo(os.path.join(folder, "logo.bmp"))


if __name__ == "__main__":
    main()
