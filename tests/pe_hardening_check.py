#!/usr/bin/env python3
"""Checks the hardening flags of Windows programs and libraries.

    pe_hardening_check.py [--no-seh] FILE...

Reads each file's PE headers and checks, from the table below, what
today's Windows and its security scanners look for: relocations kept (so
that the dynamic base can be used), dynamic base, DEP, high-entropy
addresses for 64-bit images, terminal-server awareness for programs (not
libraries), and with --no-seh, for 32-bit images, the flag that says the
image registers no structured exception handler. Prints one line per
check; exits 1 when any fails.
"""
import sys

from pe_file import PeFile

DYNAMIC_BASE = 0x0040
HIGH_ENTROPY_VA = 0x0020
NX_COMPAT = 0x0100
NO_SEH = 0x0400
TERMINAL_SERVER_AWARE = 0x8000
RELOCS_STRIPPED = 0x0001
IS_DLL = 0x2000

# name, the flag, and which images must carry it: (wide, dll, no_seh) -> bool
FLAGS = [
    ("dynamic base", DYNAMIC_BASE, lambda wide, dll, no_seh: True),
    ("DEP (NX compatible)", NX_COMPAT, lambda wide, dll, no_seh: True),
    ("high-entropy addresses", HIGH_ENTROPY_VA, lambda wide, dll, no_seh: wide),
    ("terminal-server aware", TERMINAL_SERVER_AWARE, lambda wide, dll, no_seh: not dll),
    ("no SEH", NO_SEH, lambda wide, dll, no_seh: no_seh and not wide),
]


def main(arguments):
    no_seh = "--no-seh" in arguments
    files = [a for a in arguments if a != "--no-seh"]
    failures = 0
    for path in files:
        pe = PeFile(open(path, "rb").read())
        characteristics, wide = pe.characteristics, pe.wide
        dll = bool(characteristics & IS_DLL)
        flags = pe.u16(pe.optional + 70)
        _, reloc_size = pe.directory(5)
        checks = [("relocations kept", reloc_size > 0 and not characteristics & RELOCS_STRIPPED)]
        for name, bit, wanted in FLAGS:
            if wanted(wide, dll, no_seh):
                checks.append((name, bool(flags & bit)))
        kind = ("64" if wide else "32") + "-bit " + ("library" if dll else "program")
        for name, ok in checks:
            print(("[ OK ] " if ok else "[FAIL] ") + f"{path} ({kind}): {name}")
            failures += not ok
    print("all passed" if failures == 0 else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
