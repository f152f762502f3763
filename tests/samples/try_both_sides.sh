#!/bin/bash
# The sample installer tried on both sides: `saverpack try` runs the file
# under Wine, `saverpack try --host` runs the same file on the host in a
# sandbox, and the two reports must have the same lines, answered Yes,
# answered No and run silently (/S). Left out of the comparison: the first line (it says where
# the file ran), the lines that say their fact is seen on one side only,
# and, when the driver did not see the progress dialog (it samples the
# windows every few milliseconds), the dialog's lines. Each machine names
# its Windows and temporary directories its own way (C:\windows and
# C:\users\NAME\Temp in a Wine prefix, C:\WINDOWS and C:\WINDOWS\TEMP in
# the sandbox); they are compared as the folders they are, and what each
# run did to its machine is compared as a set of lines.
#   try_both_sides.sh TOOL SAMPLES_DIR WORK_DIR
set -euo pipefail
tool=$1 samples=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
export SAVERPACK_TRY_CACHE=$work/../try-cache
"$tool" build "$samples/bubbles.ini" -o "$work/BubblesSetup.exe"

same_lines() {  # report, without what may differ
    sed -e '1d' -e '/ (seen under Wine only)$/d' -e '/ (seen on the host only)$/d' \
        -e 's/C:\\users\\[^\\]*\\Temp\\/%TEMP%\\/g' -e 's/C:\\WINDOWS\\TEMP\\/%TEMP%\\/g' \
        -e 's/C:\\windows\\/%WINDIR%\\/g' -e 's/C:\\WINDOWS\\/%WINDIR%\\/g' "$1" >"$1.named"
    # What was seen keeps its order; the files are listed by their paths,
    # which the two machines spell differently, so that section is sorted.
    sed -n '1,/^-- what it did/p' "$1.named"
    sed '1,/^-- what it did/d' "$1.named" | LC_ALL=C sort
}

# Answered Yes, answered No, and silently (/S: no box at all). try ends
# with 0 on both sides whenever the installer ran to its end, whatever its
# outcome (the report's "exit" line names it).
for run in --answers=yes,ok --answers=no --silent; do
    name=${run#--}; name=${name#answers=}
    "$tool" try "$work/BubblesSetup.exe" "$run" >"$work/wine-$name.txt"
    if ! head -1 "$work/wine-$name.txt" | grep -q ' under '; then
        cat "$work/wine-$name.txt"
        echo "not run: no Wine runs this installer here"
        exit 0
    fi
    "$tool" try --host "$work/BubblesSetup.exe" "$run" >"$work/host-$name.txt"
    same_lines "$work/wine-$name.txt" >"$work/wine-$name.same"
    same_lines "$work/host-$name.txt" >"$work/host-$name.same"
    if ! grep -q '^  dialog title=' "$work/wine-$name.same"; then
        sed -i '/^  dialog /d' "$work/wine-$name.same" "$work/host-$name.same"
    fi
    if ! diff -u "$work/wine-$name.same" "$work/host-$name.same"; then
        echo "FAIL: $run, the host's report differs from Wine's" >&2
        cat "$work/wine-$name.txt" "$work/host-$name.txt" >&2
        exit 1
    fi
    echo "$run: $(wc -l <"$work/wine-$name.same") lines alike"
done
grep -qxF '  exit 0: installed' "$work/wine-silent.txt" || { cat "$work/wine-silent.txt" >&2; echo "FAIL: /S did not install" >&2; exit 1; }
! grep -q '^  box ' "$work/wine-silent.txt" || { echo "FAIL: a box in a silent run" >&2; exit 1; }
echo "try on both sides: the same report"
