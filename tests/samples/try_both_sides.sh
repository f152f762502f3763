#!/bin/bash
# The sample installer tried on both sides: `saverpack try` runs the file
# under Wine, `saverpack try --host` runs the same file on the host in a
# sandbox, and the two reports must have the same lines, answered Yes and
# answered No. Left out of the comparison: the first line (it says where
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

for answers in yes,ok no; do
    "$tool" try "$work/BubblesSetup.exe" --answers=$answers >"$work/wine-$answers.txt"
    if ! head -1 "$work/wine-$answers.txt" | grep -q ' under '; then
        cat "$work/wine-$answers.txt"
        echo "not run: no Wine runs this installer here"
        exit 0
    fi
    # The installer ends with exit status 2 after No, which the report's
    # "exit" line shows on both sides; how try itself ends then is not
    # what this compares.
    "$tool" try --host "$work/BubblesSetup.exe" --answers=$answers >"$work/host-$answers.txt" || true
    same_lines "$work/wine-$answers.txt" >"$work/wine-$answers.same"
    same_lines "$work/host-$answers.txt" >"$work/host-$answers.same"
    if ! grep -q '^  dialog title=' "$work/wine-$answers.same"; then
        sed -i '/^  dialog /d' "$work/wine-$answers.same" "$work/host-$answers.same"
    fi
    if ! diff -u "$work/wine-$answers.same" "$work/host-$answers.same"; then
        echo "FAIL: answered $answers, the host's report differs from Wine's" >&2
        cat "$work/wine-$answers.txt" "$work/host-$answers.txt" >&2
        exit 1
    fi
    echo "answered $answers: $(wc -l <"$work/wine-$answers.same") lines alike"
done
echo "try on both sides: the same report"
