#!/bin/bash
# Configures and builds the three configurations, the Windows ones first:
# 32-bit Windows (mingw-w64 i686, what we ship) in build/win32, 64-bit
# Windows (x86_64, the same source) in build/win64, then native (host
# layer, tool, tests, benchmarks) in build/native, and last the replays of
# the fuzz corpora under AddressSanitizer and UndefinedBehaviorSanitizer in
# build/sanitize (the host layer and the library alone, with g++). The native
# saverpack carries the Windows builds' installer programs and end-to-end
# drivers, so that `saverpack build` and `saverpack try` need no Windows
# toolchain when they run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# The Windows builds' agreement tests run the native tool, built last;
# they need it only when the tests run.
for config in win32:i686 win64:x86_64; do
    cmake -S . -B "build/${config%%:*}" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${config#*:}-w64-mingw32.cmake" \
        -DSAVERPACK_NATIVE_TOOL="$root/build/native/saverpack" >/dev/null
    cmake --build "build/${config%%:*}" -j "$jobs"
done
cmake -S . -B build/native "${generator[@]}" \
    -DSAVERPACK_INSTALLER_X86="$root/build/win32/installer.exe" \
    -DSAVERPACK_INSTALLER_X64="$root/build/win64/installer.exe" \
    -DSAVERPACK_DRIVER_X86="$root/build/win32/tests/e2e/e2e_driver.exe" \
    -DSAVERPACK_DRIVER_X64="$root/build/win64/tests/e2e/e2e_driver.exe" >/dev/null
cmake --build build/native -j "$jobs"
cmake -S . -B build/sanitize "${generator[@]}" -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAVERPACK_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
