#!/bin/bash
# Configures and builds every configuration: the Windows ones first,
# build/win32 (i686, what we ship) and build/win64 (x86_64, where its
# toolchain is installed), then build/native (host layer, tool, tests, fuzz
# replays, benchmarks), into whose saverpack the Windows builds' installer
# programs are built, so that `saverpack build` needs no Windows toolchain
# when it runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

# The Windows builds' agreement tests run the native tool, built below;
# they need it only when the tests run.
windows_build() {  # folder toolchain
    cmake -S . -B "$1" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2.cmake" \
        -DSAVERPACK_NATIVE_TOOL="$root/build/native/saverpack" >/dev/null
    cmake --build "$1" -j "$jobs"
}
windows_build build/win32 i686-w64-mingw32
installers=(-DSAVERPACK_INSTALLER_X86="$root/build/win32/installer.exe")
if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 && [ -f cmake/x86_64-w64-mingw32.cmake ]; then
    windows_build build/win64 x86_64-w64-mingw32
    installers+=(-DSAVERPACK_INSTALLER_X64="$root/build/win64/installer.exe")
fi

cmake -S . -B build/native "${generator[@]}" "${installers[@]}" >/dev/null
cmake --build build/native -j "$jobs"
