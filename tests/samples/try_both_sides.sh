#!/bin/bash
# The sample installer tried on both sides: `saverpack try` runs the file
# under Wine, `saverpack try --host` runs the same file on the host in a
# sandbox, and the two reports must have the same lines for every way a run
# ends (the runs below). Left out of the comparison: the first line (it says where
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

# Each way a run can end, with try's exit status on both sides: answered
# Yes, answered No (declined: try fails unless told to expect it), silently
# (/S: no box at all), with answers that do not fit the boxes (ok for the
# question, no answer left for the last box, answers left over), and a
# damaged file (a byte of an entry changed: the whole-file check fails).
# The report's last line names the outcome; the answers that did not fit
# are listed before it.
offset=$("$tool" list "$work/BubblesSetup.exe" | awk '$2 == "SCENE" { sub("dataOffset=", "", $4); print $4 }')
cp "$work/BubblesSetup.exe" "$work/Damaged.exe"
printf '\x5a' | dd of="$work/Damaged.exe" bs=1 seek=$((offset + 3)) conv=notrunc status=none
# name | file | options | try's exit status
while IFS='|' read -r name file options expected; do
    read -ra opts <<<"$options"
    set +e
    "$tool" try "$work/$file" "${opts[@]}" >"$work/wine-$name.txt"
    status=$?
    set -e
    if ! grep -q '^saverpack try: .* under ' "$work/wine-$name.txt"; then
        cat "$work/wine-$name.txt"
        echo "not run: no Wine runs this installer here"
        exit 0
    fi
    set +e
    "$tool" try --host "$work/$file" "${opts[@]}" >"$work/host-$name.txt"
    host_status=$?
    set -e
    if [ "$status" != "$expected" ] || [ "$host_status" != "$expected" ]; then
        echo "FAIL: $name: try exited with $status under Wine and $host_status on the host, expected $expected" >&2
        cat "$work/wine-$name.txt" "$work/host-$name.txt" >&2
        exit 1
    fi
    same_lines "$work/wine-$name.txt" >"$work/wine-$name.same"
    same_lines "$work/host-$name.txt" >"$work/host-$name.same"
    if ! grep -q '^  dialog title=' "$work/wine-$name.same"; then
        sed -i '/^  dialog /d' "$work/wine-$name.same" "$work/host-$name.same"
    fi
    if ! diff -u "$work/wine-$name.same" "$work/host-$name.same"; then
        echo "FAIL: $name, the host's report differs from Wine's" >&2
        cat "$work/wine-$name.txt" "$work/host-$name.txt" >&2
        exit 1
    fi
    echo "$name ($options): exit status $status, $(wc -l <"$work/wine-$name.same") lines alike"
done <<'RUNS'
yes|BubblesSetup.exe|--answers=yes,ok|0
no|BubblesSetup.exe|--answers=no|1
no-expected|BubblesSetup.exe|--answers=no --expect=declined|0
silent|BubblesSetup.exe|--silent|0
wrong-kind|BubblesSetup.exe|--answers=ok,ok|1
none-left|BubblesSetup.exe|--answers=yes|1
left-over|BubblesSetup.exe|--answers=no,ok --expect=declined|1
damaged|Damaged.exe|--answers=yes,ok|1
damaged-expected|Damaged.exe|--answers=yes,ok --expect=damaged|0
damaged-silent|Damaged.exe|--silent --expect=failed|0
RUNS
expect_line() {  # name, line
    grep -qxF -- "$2" "$work/wine-$1.txt" || { cat "$work/wine-$1.txt" >&2; echo "FAIL: $1 lacks: $2" >&2; exit 1; }
}
expect_line no '-- outcome: declined'
expect_line no-expected '-- outcome: declined, as expected'
expect_line wrong-kind "  box 1 (buttons yes,no): answer 'ok' is none of its buttons; it was closed with its first button"
expect_line none-left '  box 2 (buttons ok): no answer left; it was closed with its first button'
expect_line left-over '  answers left over: ok (2 given, 1 box shown)'
expect_line damaged '-- outcome: damaged'
expect_line damaged-silent '-- outcome: failed, as expected'
grep -qxF '  exit 0: installed' "$work/wine-silent.txt" || { cat "$work/wine-silent.txt" >&2; echo "FAIL: /S did not install" >&2; exit 1; }
! grep -q '^  box ' "$work/wine-silent.txt" || { echo "FAIL: a box in a silent run" >&2; exit 1; }
echo "try on both sides: the same report"
