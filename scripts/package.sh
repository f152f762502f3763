#!/bin/bash
# Makes the Debian package of the tool, build/package/saverpack_VERSION_amd64.deb,
# with CPack from the native build's install rules (cmake/package.cmake):
# installs what is missing (as root, scripts/setup.sh), builds the Windows
# installer programs and end-to-end drivers that the tool carries, then
# the tool and the host build of the installer program.
#   bash scripts/package.sh && apt install ./build/package/saverpack_*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# Configured as scripts/build.sh configures them, so that both scripts
# share the build folders.
for config in win32:i686 win64:x86_64; do
    cmake -S . -B "build/${config%%:*}" "${generator[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${config#*:}-w64-mingw32.cmake" \
        -DSAVERPACK_NATIVE_TOOL="$root/build/native/saverpack" >/dev/null
    cmake --build "build/${config%%:*}" -j "$jobs" --target installer e2e_driver
done
cmake -S . -B build/native "${generator[@]}" \
    -DSAVERPACK_INSTALLER_X86="$root/build/win32/installer.exe" \
    -DSAVERPACK_INSTALLER_X64="$root/build/win64/installer.exe" \
    -DSAVERPACK_DRIVER_X86="$root/build/win32/tests/e2e/e2e_driver.exe" \
    -DSAVERPACK_DRIVER_X64="$root/build/win64/tests/e2e/e2e_driver.exe" >/dev/null
cmake --build build/native -j "$jobs" --target saverpack installer manual_pages
rm -f build/package/saverpack_*.deb
(cd build/native && cpack -B "$root/build/package" >/dev/null)
deb=$(echo build/package/saverpack_*_amd64.deb)
dpkg-deb -c "$deb" | awk '$NF !~ /\/$/ {print "  " $NF}'
echo "package: $deb"
