"""Writes the behaviour suites' icon: 16 x 16 pixels in two colours, a
frame with a cross, as a .ico file.

    python3 make_test_icon.py OUTPUT.ico
"""
import struct
import sys

SIZE = 16


def lit(x, y):
    return x in (0, SIZE - 1) or y in (0, SIZE - 1) or x == y or x == SIZE - 1 - y


def main():
    rows = []
    # Bitmap rows run bottom-up, each padded to 32 bits.
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if lit(x, y):
                bits |= 1 << (15 - x)
        rows.append(struct.pack(">H", bits) + b"\0\0")
    colour = b"".join(rows)
    mask = b"\0\0\0\0" * SIZE  # every pixel opaque
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = b"\0\0\0\0" + b"\0\0\xff\0"  # black, red
    image = header + palette + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, 1, 1, len(image), 6 + 16)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entry + image)


if __name__ == "__main__":
    main()
