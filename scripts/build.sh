#!/bin/bash
# Configures and builds the three configurations: native (host layer,
# tests, fuzz replays, benchmarks) in build/native, 32-bit Windows
# (mingw-w64 i686, what we ship) in build/win32 and 64-bit Windows (x86_64,
# the same source) in build/win64.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B build/native "${generator[@]}" >/dev/null
cmake --build build/native -j "$jobs"
for config in win32:i686 win64:x86_64; do
    cmake -S . -B "build/${config%%:*}" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${config#*:}-w64-mingw32.cmake" \
        -DSAVERPACK_NATIVE_TOOL="$root/build/native/saverpack" >/dev/null
    cmake --build "build/${config%%:*}" -j "$jobs"
done
