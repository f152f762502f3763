#!/usr/bin/env python3
"""Turns the installer's icon pixel map (icon.txt) into an .ico file.

    make_icon.py icon.txt installer.ico

The file holds one image, 32 x 32 in 16 colours, stored as a PNG image:
an indexed image whose palette holds the colours the map uses, the first
entry transparent for the map's dots. Windows reads a PNG image in an icon
as well as a bitmap (since Vista, the oldest Windows the program names in
its manifest), and the PNG image takes about 200 bytes where the bitmap
with its mask takes 744, every one of them in every installer. The icon's
directory still says 32 x 32 in 16 colours at 4 bits a pixel, which is
what the image shows.
"""
import struct
import sys
import zlib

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


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bytes(rows):
    """An indexed PNG image of the map: entry 0 of its palette is
    transparent, the others are the map's colours in the standard
    palette's order; 4 bits a pixel while they fit, else 8."""
    colours = sorted({int(c, 16) for row in rows for c in row if c != "."})
    index = {"." : 0}
    index.update({format(c, "x"): i + 1 for i, c in enumerate(colours)})
    depth = 4 if len(index) <= 16 else 8
    lines = bytearray()
    for row in rows:
        lines.append(0)  # no filter
        values = [index[c] for c in row]
        if depth == 4:
            lines += bytes(values[x] << 4 | values[x + 1] for x in range(0, SIZE, 2))
        else:
            lines += bytes(values)
    palette = b"\0\0\0" + b"".join(bytes(PALETTE[c]) for c in colours)
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, depth, 3, 0, 0, 0))
            + png_chunk(b"PLTE", palette)
            + png_chunk(b"tRNS", b"\0")
            + png_chunk(b"IDAT", zlib.compress(bytes(lines), 9))
            + png_chunk(b"IEND", b""))


def icon_bytes(rows):
    image = png_bytes(rows)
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
