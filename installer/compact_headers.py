#!/usr/bin/env python3
"""Gives the linked installer program the smallest headers it can have.

    compact_headers.py installer.exe

The linker writes a 64-byte message program for DOS after the DOS header
and pads the headers to 1,024 bytes once the section table no longer fits
in the first 512. No loader since DOS runs that message program: Windows
reads only the DOS header's signature and the offset of the PE headers. So
the PE headers move to right after the DOS header (offset 64), and when the
headers then fit in one file-alignment block, every section's bytes move up
by the room freed and the headers' size says so. The sections' addresses in
memory do not change, so neither code nor data nor any directory that
holds addresses does; only the sections' file offsets and the file's
checksum are written anew.

A file whose headers would not fit in fewer blocks is left as the linker
wrote it. Refuses a file it does not understand, or one whose layout holds
file offsets other than the sections' (a certificate, a COFF symbol table),
which the move would break.
"""
import struct

from pe_program import PE_OFFSET_FIELD, SECTION_ENTRY_SIZE, align_up, checksum, fail, rewrite_program

DOS_HEADER_SIZE = 64
CERTIFICATE_DIRECTORY = 4


def compact(data, path):
    if data[:2] != b"MZ":
        fail(path, "not a program (no DOS header)")
    pe = struct.unpack_from("<I", data, PE_OFFSET_FIELD)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(path, "not a PE program")
    count, _, symbols, _, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in (0x10B, 0x20B):
        fail(path, f"unknown optional header {magic:#x}")
    file_alignment = struct.unpack_from("<I", data, optional + 36)[0]
    headers_size = struct.unpack_from("<I", data, optional + 60)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    if symbols != 0:
        fail(path, "holds a COFF symbol table, whose file offset the move would break")
    if struct.unpack_from("<II", data, directories + 8 * CERTIFICATE_DIRECTORY) != (0, 0):
        fail(path, "is signed; its certificate lies at a file offset the move would break")
    table = optional + optional_size
    end = table + SECTION_ENTRY_SIZE * count

    new_headers = DOS_HEADER_SIZE + (end - pe)
    new_size = align_up(new_headers, file_alignment)
    if pe < DOS_HEADER_SIZE or new_size >= headers_size:
        return data
    shift = headers_size - new_size
    out = bytearray(data[:DOS_HEADER_SIZE])
    struct.pack_into("<I", out, PE_OFFSET_FIELD, DOS_HEADER_SIZE)
    out += data[pe:end]
    out += b"\0" * (new_size - len(out))
    moved_pe = DOS_HEADER_SIZE - pe
    struct.pack_into("<I", out, optional + moved_pe + 60, new_size)
    for i in range(count):
        entry = table + moved_pe + SECTION_ENTRY_SIZE * i
        raw_size, raw = struct.unpack_from("<II", out, entry + 16)
        if raw_size != 0:
            if raw < headers_size:
                fail(path, f"section {i + 1}'s bytes lie among the headers")
            struct.pack_into("<I", out, entry + 20, raw - shift)
    if any(data[end:headers_size]):
        fail(path, "holds bytes between its section table and its first section")
    out += data[headers_size:]
    field = optional + moved_pe + 64
    if struct.unpack_from("<I", out, field)[0] != 0:
        struct.pack_into("<I", out, field, checksum(bytes(out), field))
    return bytes(out)


if __name__ == "__main__":
    rewrite_program("compact_headers.py", compact)
