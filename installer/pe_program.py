"""What the installer's steps after the link share: the PE fields they
read and write, and how they fail."""
import struct
import sys

PE_OFFSET_FIELD = 0x3C
SECTION_ENTRY_SIZE = 40


def fail(path, why):
    sys.exit(f"{path}: {why}")


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def rewrite_program(name, change):
    """The command of a step after the link: name PROGRAM. The program's
    bytes go through change(data, path), and the file is written anew
    when it returns other bytes."""
    if len(sys.argv) != 2:
        sys.exit(f"usage: {name} PROGRAM")
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    out = change(data, path)
    if out != data:
        with open(path, "wb") as f:
            f.write(out)


def checksum(data, field):
    """The PE checksum: the 16-bit sum with carries folded back in, of the
    file with its checksum field taken as zero, plus the file's length."""
    padded = data + b"\0" * (len(data) & 1)
    words = struct.unpack_from(f"<{len(padded) // 2}H", padded)
    total = sum(words) - sum(struct.unpack_from("<HH", data, field))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)
