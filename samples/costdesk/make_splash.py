#!/usr/bin/env python3
"""Writes the program's splash picture: a 24-bit BMP of our own drawing (a blueprint-blue
field with a ruled grid and a light band for the title), so that no picture file is kept in
the tree."""
import struct
import sys

WIDTH, HEIGHT = 420, 240


def pixel(x, y):
    # Bottom-up rows, as BMP keeps them; y counts from the top here.
    if 150 <= y < 190:
        return (236, 240, 244)
    if x % 30 == 0 or y % 30 == 0:
        return (92, 140, 196)
    return (40, 84, 150)


def main(path):
    stride = (WIDTH * 3 + 3) & ~3
    rows = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - WIDTH * 3)
        rows += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows)


if __name__ == "__main__":
    main(sys.argv[1])
