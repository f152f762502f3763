#!/bin/bash
# Prints the size of the installer program in each Windows build, with its
# sections and the figure it aims at (the shipped 32-bit build at most
# 20 KB, 20480 bytes). Builds the program first in each configured build
# folder.
#
#   bash bench/installer_size.sh [BUILD_DIR...]   (default build/win32 build/win64)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/win32" "$root/build/win64")
goal=20480
for build in "${builds[@]}"; do
    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "$(basename "$build"): not configured (scripts/build.sh configures it)"
        continue
    fi
    cmake --build "$build" --target installer >/dev/null
    exe=$build/installer.exe
    size=$(stat -c %s "$exe")
    prefix=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=\(.*\)g++$/\1/p' "$build/CMakeCache.txt")
    printf '%s: installer.exe %d bytes (%.1f KB)' "$(basename "$build")" "$size" "$(echo "$size / 1024" | bc -l)"
    case "$(basename "$build")" in
    win32) [ "$size" -le $goal ] && echo ", within the 20 KB goal" || echo ", $((size - goal)) bytes over the 20 KB goal" ;;
    *) echo ;;
    esac
    # The headers' size in the file, then each section's bytes (each is
    # padded to 512 bytes in the file).
    python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(); pe = struct.unpack_from("<I", d, 0x3C)[0]; print("    %-9s %6d" % ("headers", struct.unpack_from("<I", d, pe + 24 + 60)[0]))' "$exe"
    "${prefix}size" -A "$exe" | awk 'NR > 2 && $2 > 0 && $1 != ".bss" && $1 != "Total" { printf "    %-9s %6d\n", $1, $2 }'
    # Relocations kept inside another section (the 32-bit program's code
    # section) are part of its bytes above.
    python3 - "$exe" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", d, 0x3C)[0]
optional = pe + 24
count, optional_size = struct.unpack_from("<H", d, pe + 6)[0], struct.unpack_from("<H", d, pe + 20)[0]
wide = struct.unpack_from("<H", d, optional)[0] == 0x20B
rva, size = struct.unpack_from("<II", d, optional + (112 if wide else 96) + 40)
for i in range(count):
    name, vsize, start = struct.unpack_from("<8sII", d, optional + optional_size + 40 * i)
    name = name.rstrip(b"\0").decode()
    if size and start <= rva < start + vsize and name != ".reloc":
        print("    (%s holds the %d bytes of relocations)" % (name, size))
PY
    # What the size includes: the manifest, icon and dialog, and every
    # hardening flag (the tests' own checks of the program file).
    if python3 "$root/tests/installer_program_check.py" "$exe" >/dev/null &&
        python3 "$root/tests/pe_hardening_check.py" --no-seh "$exe" >/dev/null; then
        echo "    with its manifest, icon, dialog, relocations and hardening flags"
    else
        echo "    NOT the program as it ships: tests/installer_program_check.py or tests/pe_hardening_check.py fails"
    fi
done
