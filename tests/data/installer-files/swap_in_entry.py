#!/usr/bin/env python3
"""Makes entry-bytes-swapped-sealed.exe from a sealed sample installer.

    swap_in_entry.py SEALED OUT

Swaps the two bytes of the screensaver entry (SAVER, the first entry
after the program) that entry-bytes-swapped.exe has swapped: the bytes
25045 and 28083 bytes into the entry's data (offsets 55253 and 58291 of
that file, whose entry starts at 30208). The entry starts where the
program ends, its last section's raw data, as the builder writes it.
"""
import struct
import sys

FIRST, SECOND = 25045, 28083


def main(sealed, out):
    with open(sealed, "rb") as handle:
        data = bytearray(handle.read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    end = 0
    for k in range(sections):
        raw_size, raw_at = struct.unpack_from("<II", data, table + 40 * k + 16)
        end = max(end, raw_at + raw_size)
    a, b = end + FIRST, end + SECOND
    if data[a] == data[b]:
        raise SystemExit("the two bytes are equal: pick others")
    data[a], data[b] = data[b], data[a]
    with open(out, "wb") as handle:
        handle.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
