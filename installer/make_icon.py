#!/usr/bin/env python3
"""Turns an icon pixel map (installer/icon.txt, a sample's) into an .ico file.

    make_icon.py [--png] icon.txt out.ico

The file holds one image, 32 x 32 in 16 colours: a 4-bit bitmap with the
standard 16-colour palette and an AND mask in which a dot of the map is
transparent, or, with --png, a PNG image: an indexed image whose palette
holds the colours the map uses, the first entry transparent for the map's
dots. Windows reads a PNG image in an icon as well as a bitmap (since
Vista, the oldest Windows the installer names in its manifest), and the
PNG image takes about 250 bytes where the bitmap with its mask takes 744:
the installer program's own icon is stored so, since every byte of it
ships with every installer. The icon's directory says 32 x 32 in 16
colours at 4 bits a pixel either way, which is what the image shows.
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


def bitmap_bytes(rows):
    """The image as a 4-bit bitmap with the standard palette, rows
    bottom-up, and an AND mask in which a dot is transparent."""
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
    return header + palette + bytes(pixels) + bytes(mask)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bytes(rows):
    """An indexed PNG image of the map: entry 0 of its palette is
    transparent, the others are the map's colours in the standard
    palette's order; 4 bits a pixel while they fit, else 8."""
    colours = sorted({int(c, 16) for row in rows for c in row if c != "."})
    index = {".": 0}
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


def icon_bytes(rows, png):
    image = png_bytes(rows) if png else bitmap_bytes(rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    args = sys.argv[1:]
    png = args[:1] == ["--png"]
    if png:
        args = args[1:]
    if len(args) != 2:
        sys.exit("usage: make_icon.py [--png] icon.txt installer.ico")
    data = icon_bytes(read_map(args[0]), png)
    with open(args[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
