#!/usr/bin/env python3
"""Checks that no program or library of a build carries the patch marker.

    no_patch_marker.py [--author FILE]... -- FILE...

The installer patches the first patch marker ("1ULG" then "2ULG") in a
screensaver program. A screensaver that links the library must carry only
the marker its author put there, so nothing built from the library may hold
the marker's 8 bytes: not as constant data, not as an immediate in code.
Every FILE after "--" must hold none; each --author FILE (a program whose
author put a marker into it on purpose) exactly one. A FILE that was not
built (a target outside the default build) is skipped.
"""
import os
import sys

MARKER = b"1ULG" + b"2ULG"


def main(argv):
    authors = []
    files = []
    rest = argv[1:]
    while rest and rest[0] == "--author":
        authors.append(rest[1])
        rest = rest[2:]
    if not rest or rest[0] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    files = rest[1:]
    failures = 0
    checked = 0
    for path, wanted in [(f, 0) for f in files] + [(f, 1) for f in authors]:
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as handle:
            count = handle.read().count(MARKER)
        checked += 1
        if count != wanted:
            failures += 1
            print(f"FAIL {path}: {count} patch markers, expected {wanted}")
    print(f"{checked} files checked, {failures} with a wrong number of patch markers")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
