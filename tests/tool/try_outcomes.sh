#!/bin/bash
# try's exit status and report for each way an installer's run can end,
# on the host (try --host: no Wine needed): 0 only for the outcome
# expected (installed unless --expect names another), with every box
# answered by an answer of its kind and no answer left over; 1 otherwise,
# naming the outcome on standard error. Each case runs again with --json,
# whose output must be one JSON object (read by Python's json module) that
# says the same.
#   try_outcomes.sh TOOL WORK_DIR
set -euo pipefail
tool=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL ($case_name): $*" >&2; failures=$((failures + 1)); }

printf 'program 1ULG2ULG%020d tail' 0 >saver.scr
printf 'the scene' >scene.txt
printf 'P' >player.exe
printf 'movie' >movie.txt
printf 'end' >term.bin
cat >fish.ini <<'MANIFEST'
[settings]
SaverFileName = Fish.scr
ProjectorFileName = Fish Player.exe
ConfirmText = Install the fish?
DoneText = Installed.
FailText = It failed.
ShowProgress = yes
ProgressText = Installing...

[payload]
saver = saver.scr
data = scene.txt
stub = player.exe
projector = movie.txt
swfterm = term.bin
MANIFEST
if ! "$tool" build fish.ini -o setup.exe 2>build.err; then
    if grep -q -- '--stub' build.err; then
        echo "skipped: this saverpack carries no installer program to build with"
        exit 77
    fi
    cat build.err >&2
    exit 1
fi
# The same file with a byte of its DATA entry changed: the installer finds
# the whole-file check wrong and shows the damaged file's box.
offset=$("$tool" list setup.exe | awk '$2 == "DATA" { sub("dataOffset=", "", $4); print $4 }')
cp setup.exe damaged.exe
printf '\x5a' | dd of=damaged.exe bs=1 seek=$((offset + 3)) conv=notrunc status=none

# file | options | try's exit status | the report's last line | on standard error
while IFS='|' read -r file options status last error; do
    [ -n "$file" ] || continue
    case_name="$file $options"
    read -ra opts <<<"$options"
    set +e
    "$tool" try --host "$file" "${opts[@]}" >out.txt 2>err.txt
    got=$?
    "$tool" try --host "$file" "${opts[@]}" --json >out.json 2>/dev/null
    json_status=$?
    set -e
    [ "$got" = "$status" ] || fail "exit status $got, expected $status: $(cat err.txt)"
    [ "$json_status" = "$status" ] || fail "exit status $json_status with --json, expected $status"
    [ "$(tail -n1 out.txt)" = "$last" ] || fail "last line '$(tail -n1 out.txt)', expected '$last'"
    if [ -n "$error" ]; then
        grep -qF -- "$error" err.txt || fail "standard error lacks '$error': $(cat err.txt)"
    else
        [ ! -s err.txt ] || fail "standard error: $(cat err.txt)"
    fi
    # The JSON report: one object, the same outcome and verdict, the
    # answer faults the text names, and the bar's positions summarised.
    python3 - "$status" out.json out.txt <<'PYTHON' || fail "the JSON report: see above"
import json, sys
status, json_path, text_path = sys.argv[1], sys.argv[2], sys.argv[3]
with open(json_path) as f:
    report = json.load(f)
text = open(text_path).read()
assert isinstance(report, dict), "not one object"
assert ("-- outcome: " + report["outcome"]) in text, report["outcome"]
assert report["success"] == (status == "0"), report["success"]
for fault in report["answerFaults"]:
    assert ("  " + fault + "\n") in text, fault
for run in report["progress"]:
    assert set(run) == {"first", "last", "positions", "sampled"}, run
    assert run["positions"] >= 1 and run["sampled"] is False, run
assert not any(line.startswith("progress ") and ".." not in line for line in report["seen"]), report["seen"]
PYTHON
done <<'CASES'
setup.exe|--answers=yes,ok|0|-- outcome: installed|
setup.exe|--silent|0|-- outcome: installed|
setup.exe|--answers=no|1|-- outcome: declined|saverpack: try: the installer did not install: declined
setup.exe|--answers=no --expect=declined|0|-- outcome: declined, as expected|
setup.exe|--answers=yes,ok --expect=declined|1|-- outcome: installed, expected declined|saverpack: try: expected declined, the outcome was installed
setup.exe|--answers=yes,ok --expect=installed|0|-- outcome: installed|
setup.exe|--answers=ok|1|-- outcome: installed|box 1 (buttons yes,no): answer 'ok' is none of its buttons
setup.exe|--answers=yes|1|-- outcome: installed|box 2 (buttons ok): no answer left
setup.exe|--answers=yes,ok,ok,no|1|-- outcome: installed|answers left over: ok,no (4 given, 2 boxes shown)
setup.exe|--answers=no,ok --expect=declined|1|-- outcome: declined, as expected|answers left over: ok (2 given, 1 box shown)
damaged.exe|--answers=yes,ok|1|-- outcome: damaged|saverpack: try: the installer did not install: damaged
damaged.exe|--answers=yes,ok --expect=damaged|0|-- outcome: damaged, as expected|
damaged.exe|--answers=yes,ok --expect=failed|1|-- outcome: damaged, expected failed|saverpack: try: expected failed, the outcome was damaged
damaged.exe|--silent --expect=failed|0|-- outcome: failed, as expected|
CASES

# The answer faults are listed in the report, one a line.
"$tool" try --host setup.exe --answers=ok >out.txt 2>/dev/null || true
case_name="answer faults listed"
grep -qxF -- "-- answers that did not fit" out.txt || fail "no section of answer faults"
grep -qxF -- "  box 1 (buttons yes,no): answer 'ok' is none of its buttons; it was closed with its first button" out.txt ||
    fail "box 1's fault"
grep -qxF -- "  box 2 (buttons ok): no answer left; it was closed with its first button" out.txt || fail "box 2's fault"

# A reader that closes its pipe: try ends by SIGPIPE, its sandbox removed.
case_name="closed pipe"
rm -rf tmp && mkdir tmp
set +e
TMPDIR=$work/tmp "$tool" try --host setup.exe --answers=yes,ok 2>/dev/null | true
status=${PIPESTATUS[0]}
set -e
[ "$status" = 141 ] || fail "exit status $status, expected 141 (SIGPIPE)"
[ -z "$(find tmp -mindepth 1)" ] || fail "left in the temporary folder: $(find tmp -mindepth 1 | head -3)"

# --clear-cache removes the prefixes of the cache and says how much room
# that made; a second time there is nothing to remove.
case_name="clear cache"
mkdir -p cache/wine-x86/drive_c cache/wine-x64
head -c 3145728 /dev/zero >cache/wine-x86/drive_c/big
: >cache/wine-x86.lock
SAVERPACK_TRY_CACHE=$work/cache "$tool" try --clear-cache >out.txt 2>&1 || fail "failed: $(cat out.txt)"
grep -qxF "saverpack try: removed the prefix cache in $work/cache (3 MB)" out.txt || fail "said: $(cat out.txt)"
[ ! -e cache ] || fail "left: $(find cache | head -3)"
SAVERPACK_TRY_CACHE=$work/cache "$tool" try --clear-cache >out.txt 2>&1 || fail "failed again: $(cat out.txt)"
grep -qxF "saverpack try: no prefix cache in $work/cache" out.txt || fail "said again: $(cat out.txt)"

# Texts and names in the installer's code page come out in UTF-8: the
# boxes, the files made, the uninstall entry.
case_name="texts in UTF-8"
sed -e 's/^SaverFileName = Fish.scr/SaverFileName = Économiseur.scr/' \
    -e 's/^ConfirmText = .*/ConfirmText = Installer l’Économiseur à Bulles ?/' fish.ini >accents.ini
"$tool" build accents.ini -o accents.exe >/dev/null 2>&1 || fail "build of accents.ini"
"$tool" try --host accents.exe --answers=yes,ok >out.txt 2>&1 || fail "try: $(cat out.txt)"
for line in 'box caption="Économiseur" text="Installer l’Économiseur à Bulles ?"' \
    'created  C:\WINDOWS\Économiseur.scr' 'uninstall entry "Économiseur.scr": DisplayName "Économiseur ScreenSaver"'; do
    grep -qF -- "$line" out.txt || fail "no line with '$line': $(cat out.txt)"
done

echo "try outcomes: $failures failures"
[ "$failures" -eq 0 ]
