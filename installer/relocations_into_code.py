#!/usr/bin/env python3
"""Moves the linked installer program's relocations into its code section.

    relocations_into_code.py installer.exe

The linker writes the relocations (the addresses the loader adjusts when it
places the program elsewhere than at its preferred address) as a section of
their own. Every section is padded to the file alignment (512 bytes), so a
section of its own costs up to a block of padding; after the code and its
read-only data, which the loader only reads as well, the relocations share
that section's padding. The loader finds them through the relocations'
directory entry, whatever section holds them: the entry moves with them,
and the code section's sizes grow by them. Nothing else moves in memory:
the relocations hold no addresses of their own, and the sections after the
code keep their addresses; only their file offsets follow the code's new
size.

Expects the linker's layout for this program: the relocations the last
section, in memory and in the file, and room for them between the end of
the code section and the next section in memory (the code section ends
well inside its last 4 KB page; a program whose code grows too close to the
page's end fails here, and its relocations stay a section of their own if
the script is dropped). Refuses a file it does not understand.
"""
import struct

from pe_program import PE_OFFSET_FIELD, SECTION_ENTRY_SIZE, align_up, fail, rewrite_program

RELOCATION_DIRECTORY = 5
CODE = 0x20


def move(data, path):
    out = bytearray(data)
    pe = struct.unpack_from("<I", out, PE_OFFSET_FIELD)[0]
    if out[:2] != b"MZ" or out[pe:pe + 4] != b"PE\0\0":
        fail(path, "not a PE program")
    count, _, symbols, _, optional_size = struct.unpack_from("<HIIIH", out, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", out, optional)[0] != 0x10B:
        fail(path, "not a 32-bit PE program")
    if symbols != 0:
        fail(path, "holds a COFF symbol table, whose file offset the move would break")
    section_alignment, file_alignment = struct.unpack_from("<II", out, optional + 32)
    directory = optional + 96 + 8 * RELOCATION_DIRECTORY
    reloc_rva, reloc_size = struct.unpack_from("<II", out, directory)
    table = optional + optional_size

    sections = []
    for i in range(count):
        entry = table + SECTION_ENTRY_SIZE * i
        vsize, rva, raw_size, raw = struct.unpack_from("<IIII", out, entry + 8)
        flags = struct.unpack_from("<I", out, entry + 36)[0]
        sections.append(dict(entry=entry, vsize=vsize, rva=rva, raw_size=raw_size, raw=raw, flags=flags))
    if not sections or reloc_size == 0:
        fail(path, "has no relocations")
    relocs = sections[-1]
    if relocs["rva"] != reloc_rva or any(s["rva"] > reloc_rva or s["raw"] > relocs["raw"]
                                        for s in sections[:-1]):
        fail(path, "its relocations are not the last section")
    if relocs["raw"] + relocs["raw_size"] != len(out):
        fail(path, "holds bytes after its last section")
    code = sections[0]
    if not code["flags"] & CODE:
        fail(path, "its first section is not its code")
    place = align_up(code["rva"] + code["vsize"], 4)
    next_rva = min(s["rva"] for s in sections[1:])
    if place + reloc_size > next_rva:
        fail(path, f"its code section has no room for {reloc_size} bytes of relocations "
                   f"before the next section")

    blob = data[relocs["raw"]:relocs["raw"] + reloc_size]
    code_vsize = place + reloc_size - code["rva"]
    code_raw_size = align_up(code_vsize, file_alignment)
    grown = code_raw_size - code["raw_size"]
    code_bytes = bytearray(data[code["raw"]:code["raw"] + code["raw_size"]])
    code_bytes[place - code["rva"]:] = blob
    code_bytes += b"\0" * (code_raw_size - len(code_bytes))

    result = bytearray(out[:code["raw"]])
    result += code_bytes
    for s in sections[1:-1]:
        if s["raw_size"] == 0:
            continue
        struct.pack_into("<I", result, s["entry"] + 20, len(result))
        result += data[s["raw"]:s["raw"] + s["raw_size"]]
    struct.pack_into("<II", result, code["entry"] + 8, code_vsize, code["rva"])
    struct.pack_into("<I", result, code["entry"] + 16, code_raw_size)
    result[relocs["entry"]:relocs["entry"] + SECTION_ENTRY_SIZE] = bytes(SECTION_ENTRY_SIZE)
    struct.pack_into("<H", result, pe + 6, count - 1)
    struct.pack_into("<II", result, directory, place, reloc_size)
    size_of_code, initialised = struct.unpack_from("<II", result, optional + 4)
    struct.pack_into("<II", result, optional + 4, size_of_code + grown,
                     initialised + grown - relocs["raw_size"])
    image_end = max(s["rva"] + s["vsize"] for s in sections[:-1])
    image_end = max(image_end, code["rva"] + code_vsize)
    struct.pack_into("<I", result, optional + 56, align_up(image_end, section_alignment))
    struct.pack_into("<I", result, optional + 64, 0)  # the checksum no longer holds; 0: not checked
    return bytes(result)


if __name__ == "__main__":
    rewrite_program("relocations_into_code.py", move)
