#!/bin/bash
# The main job: on a fresh machine, installs what is missing, builds
# everything, then builds the sample installer from its manifest with
# `saverpack build`, reads it back, and runs it under Wine with
# `saverpack try`, which shows what a person would have seen and what the
# installer did to the machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
echo "-- building (the Windows configurations, then the native tool that carries their installer programs)"
bash scripts/build.sh >/dev/null
tool=$root/build/native/saverpack
"$tool" --version

# The installer that Wine can run here: the shipped 32-bit one where the
# kernel runs 32-bit programs, else the same source built for x64.
if scripts/refuses-32bit; then
    samples=$root/build/win64/samples
    echo "-- this kernel does not run 32-bit programs: the x64 sample installer, under wine64"
else
    samples=$root/build/win32/samples
fi
out=$root/build/demo
mkdir -p "$out"
# Wine prefixes of `try` stay inside the build folder.
export SAVERPACK_TRY_CACHE=$root/build/try-cache

echo
echo "-- the manifest ($samples/bubbles.ini)"
grep -v '^;' "$samples/bubbles.ini" | sed '/^$/d'

echo
echo "-- saverpack build bubbles.ini -o BubblesSetup.exe"
"$tool" build "$samples/bubbles.ini" -o "$out/BubblesSetup.exe"
ls -l "$out/BubblesSetup.exe" | awk '{print $5, "bytes"}'
"$tool" build "$samples/bubbles.ini" -o "$out/BubblesSetup-again.exe"
cmp "$out/BubblesSetup.exe" "$out/BubblesSetup-again.exe" && echo "built twice: identical bytes"
rm -f "$out/BubblesSetup-again.exe"

echo
echo "-- saverpack settings BubblesSetup.exe"
"$tool" settings "$out/BubblesSetup.exe"

echo
echo "-- saverpack list BubblesSetup.exe (record 0 is the installer program itself)"
"$tool" list "$out/BubblesSetup.exe"

echo
echo "-- saverpack try BubblesSetup.exe --answers=yes,ok"
"$tool" try "$out/BubblesSetup.exe" --answers=yes,ok

echo
# Answered No, the installer declines; try exits with 0 only because
# that is the outcome expected (without --expect it would exit with 1).
echo "-- saverpack try BubblesSetup.exe --answers=no --expect=declined"
"$tool" try "$out/BubblesSetup.exe" --answers=no --expect=declined
echo
echo "The installer is $out/BubblesSetup.exe: copy it to a Windows machine and run it."
