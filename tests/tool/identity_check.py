#!/usr/bin/env python3
"""Checks the author's identity in a built installer file, read independently.

    identity_check.py SETUP.EXE ICON.ICO KEY=TEXT...

- icon group 200 holds exactly the icon file's images, in its order, each
  image's bytes equal to the file's;
- the version information (type 16): the fixed part's file and product
  versions, and one string table whose texts are the KEY=TEXT pairs (the
  texts in UTF-8; FileVersion and ProductVersion among them);
- the program keeps its manifest (type 24, id 1) and its progress dialog,
  and its settings block occurs once.
Prints one line per check; exits 1 when any fails.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pe_file import PeFile  # noqa: E402

failures = 0


def check(what, ok):
    global failures
    print(("[ OK ] " if ok else "[FAIL] ") + what)
    if not ok:
        failures += 1


def blocks(data, offset, end):
    """The version information's blocks from offset to end: (key, value bytes, children offset, end)."""
    while offset + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            return
        block_end = offset + length
        key_end = offset + 6
        while struct.unpack_from("<H", data, key_end)[0] != 0:
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        children = (value + value_bytes + 3) & ~3
        yield key, data[value:value + value_bytes], children, block_end
        offset = (block_end + 3) & ~3


def main(setup, icon_path, pairs):
    data = open(setup, "rb").read()
    icon = open(icon_path, "rb").read()
    expected = dict(pair.split("=", 1) for pair in pairs)
    found = PeFile(data).resources()

    group = found.get((14, 200))
    check("icon group 200", group is not None)
    if group:
        count = struct.unpack_from("<H", icon, 4)[0]
        check(f"icon group 200: the icon file's {count} images", struct.unpack_from("<H", group, 4)[0] == count)
        for i in range(count):
            w, h, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * i)
            gw, gh, gcolours, _, gplanes, gbits, gsize, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            check(f"icon image {i + 1}: {w or 256} x {h or 256}, {bits} bits, its bytes",
                  (gw, gh, gcolours, gplanes, gbits, gsize) == (w, h, colours, planes, bits, size)
                  and found.get((3, ident)) == icon[offset:offset + size])

    version = found.get((16, 1))
    check("version information", version is not None)
    if version:
        (key, fixed, children, end), = list(blocks(version, 0, len(version)))
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
        as_text = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        check("version: VS_VERSION_INFO with its signature", key == "VS_VERSION_INFO" and signature == 0xFEEF04BD)
        check(f"version: file version {expected.get('FileVersion')}",
              as_text(file_ms, file_ls) == expected.get("FileVersion"))
        check(f"version: product version {expected.get('ProductVersion')}",
              as_text(product_ms, product_ls) == expected.get("ProductVersion"))
        texts = {}
        translation = None
        for key, _, kids, kids_end in blocks(version, children, end):
            for table_key, table_value, strings, strings_end in blocks(version, kids, kids_end):
                if key == "StringFileInfo":
                    check(f"version: string table {table_key} (US English, Unicode)", table_key == "040904B0")
                    for name, text, _, _ in blocks(version, strings, strings_end):
                        texts[name] = text.decode("utf-16-le").rstrip("\0")
                elif key == "VarFileInfo" and table_key == "Translation":
                    translation = struct.unpack_from("<HH", table_value)
        check("version: the texts " + ", ".join(sorted(expected)), texts == expected)
        check("version: translation 0409, 1200", translation == (0x0409, 1200))

    check("the manifest is kept", (24, 1) in found)
    check("the progress dialog is kept", (5, 1010) in found)
    check("the settings block occurs once", data.count(b"3U3G" + struct.pack("<i", 872)) == 1)
    print("all passed" if failures == 0 else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
