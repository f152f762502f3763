#!/usr/bin/env python3
"""Turns the installer's icon pixel map (icon.txt) into an .ico file.

    make_icon.py icon.txt installer.ico

The file holds one image, 32 x 32 in 16 colours: a 4-bit bitmap with the
standard 16-colour palette, rows bottom-up, and an AND mask in which a dot
of the map is transparent.
"""
import struct
import sys

PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
SIZE = 32


def read_map(path):
    rows = [line.rstrip("\n") for line in open(path, encoding="ascii") if not line.startswith("#")]
    rows = [r for r in rows if r]
    if len(rows) != SIZE or any(len(r) != SIZE for r in rows):
        sys.exit(f"{path}: the map must be {SIZE} rows of {SIZE} characters")
    for r in rows:
        for c in r:
            if c != "." and c not in "0123456789abcdef":
                sys.exit(f"{path}: unknown pixel {c!r}")
    return rows


def icon_bytes(rows):
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # a bitmap's rows run bottom-up
        for x in range(0, SIZE, 2):
            hi, lo = (0 if c == "." else int(c, 16) for c in row[x:x + 2])
            pixels.append(hi << 4 | lo)
        bits = 0
        for x, c in enumerate(row):
            if c == ".":
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack(">I", bits)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    # The image's header counts the colour rows and the mask rows together.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(pixels) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(pixels) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py icon.txt installer.ico")
    data = icon_bytes(read_map(sys.argv[1]))
    with open(sys.argv[2], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
