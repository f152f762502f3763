#!/bin/bash
# The README's pictures of the sample installer (docs/pictures): the sample
# built from its manifest and run by `saverpack try --screenshots`, answered
# Yes, under Wine on a virtual display with Windows fonts. Needs the native
# tool and the Windows build of the samples (scripts/build.sh), Xvfb,
# ImageMagick and fonts-wine (scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=$root/build/native/saverpack
samples=$root/build/win32/samples
"$root/scripts/refuses-32bit" && samples=$root/build/win64/samples
out=$root/docs/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SAVERPACK_TRY_CACHE=$root/build/try-cache
"$tool" build "$samples/bubbles.ini" -o "$work/BubblesSetup.exe"
"$tool" try "$work/BubblesSetup.exe" --answers=yes,ok --screenshots="$out" >"$work/report.txt" ||
    { cat "$work/report.txt" >&2; exit 1; }
sed -n '/^-- pictures/,/^--/p' "$work/report.txt" | grep '^  ' | sed "s|^  $root/||"
