#!/bin/bash
# The installer program built for the host, run in sandboxes: its main
# paths, and a sweep of planned faults over every point where a failing
# call changes what it does.
#
#   run_cases.sh INSTALLER ASSEMBLE WORK SAVERPACK
#
# INSTALLER is the host build of the installer program, ASSEMBLE the
# host build of the end-to-end assembler (tests/e2e/assemble.cpp), WORK a
# folder for the sandboxes, SAVERPACK the tool (its try --host). Each run gets a sandbox of its own: drive C:
# with C:\WINDOWS and C:\WINDOWS\TEMP, a machine.ini with the box answers
# and the fault plan; the installer writes transcript.txt there.
#
# Every run, whatever fails, must end as a person expects: exactly one
# message (DoneText, FailText or the damaged-file text; none when silent),
# the exit status that goes with it (0 installed, 1 failed or damaged, 2
# answered No, 3 installed with a file in use replaced at the next start),
# and the Windows and temporary folders as that ending leaves them: after
# FailText every file as it was before the run, byte for byte, and no
# other name (no new file, no temporary file left); after DoneText every
# file as a clean run writes it and no other. The sweeps run on a fresh
# machine and on one with older copies of every file (an upgrade).
set -euo pipefail
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
installer=$1
assemble=$2
work=$(realpath -m "$3")
saverpack=$4
rm -rf "$work"
mkdir -p "$work/payload"
P=$work/payload
failures=0
runs=0

fail() {
    echo "FAIL ($case_name): $*" >&2
    if [ -f "$sandbox/transcript.txt" ]; then
        sed 's/^/    /' "$sandbox/transcript.txt" | grep -v '^    progress' >&2
    fi
    failures=$((failures + 1))
}

# ---- payloads and the installer file --------------------------------------

seq 1 3000 | sed 's/^/first data line /' >"$P/data1"
seq 1 2000 | sed 's/^/second data line /' >"$P/data2"
printf 'extra file\r\n' >"$P/extra"
printf 'STUB-BYTES' >"$P/stub"
seq 1 500 | sed 's/^/player /' >"$P/projector"
printf 'SWFTERM-BYTES' >"$P/swfterm"
printf 'Read me, please.\r\n' >"$P/readme"
printf 'helper library' >"$P/helper"
# Older copies of the files, for the upgrade runs.
mkdir -p "$work/older"
O=$work/older
printf 'an older screensaver\r\n' >"$O/$(printf 'Fish Saver.scr')"
printf 'an older extra file\r\n' >"$O/extra.dat"
printf 'an older player\r\n' >"$O/play.exe"
printf 'an older helper library' >"$O/helper.dll"
OLDER_LIBRARY='[Libraries]\nhelper.dll=1\n' 
# The screensaver program: any bytes with the patch marker in them.
{ seq 1 4000 | sed 's/^/program /'; printf '1ULG2ULG'; printf '%020d' 0; seq 1 100 | sed 's/^/tail /'; } >"$P/saver"
seq 1 60000 | awk '{print $1 * 7919 % 100003, "progress data", $1}' >"$P/big"

PW='Z:'${P//\//\\}
SAVER="Fish Saver.scr"
SETTINGS=(
    "SaverFileName=$SAVER" ProjectorFileName=play.exe ExtraFileName=extra.dat
    HelperDllName=helper.dll HelperDllEntryName=DLL ExtraEntryName=EXTRA
    DataEntryName=DATA1 SecondDataEntryName=DATA2 MainEntryName=SAVER
    "ReadmeFileName=read me.txt" PatchValueA=5 PatchValueB=7
    DoneText=Installed. "FailText=Install failed." "ConfirmText=Install the fish?"
    ShowProgress=1 "ProgressText=Installing fish..." ProgressTotal=2000000
)
ENTRIES=(
    "+SAVER=$PW\\saver" "+DATA1=$PW\\big" "+DATA2=$PW\\data2" "+EXTRA=$PW\\extra:stored"
    "+STUB=$PW\\stub" "+PROJECTOR=$PW\\projector:xor=0x5a" "+SWFTERM=$PW\\swfterm"
    "+DLL=$PW\\helper" "+README=$PW\\readme"
)
HOSTWIN_SANDBOX=$work/assemble "$assemble" "$installer" "$work/setup" "${SETTINGS[@]}" "${ENTRIES[@]}"
# The same without the progress dialog: the direct path.
HOSTWIN_SANDBOX=$work/assemble "$assemble" "$installer" "$work/setup_direct" "${SETTINGS[@]}" \
    ShowProgress=0 "${ENTRIES[@]}"
# With the README opened at the end.
HOSTWIN_SANDBOX=$work/assemble "$assemble" "$installer" "$work/setup_readme" "${SETTINGS[@]}" \
    FinishAction=3 "${ENTRIES[@]}"
chmod +x "$work/setup" "$work/setup_direct" "$work/setup_readme"

BOX_DONE='box caption="Fish Saver" text="Installed." buttons=ok icon=yes answer=ok'
BOX_FAIL='box caption="Fish Saver" text="Install failed." buttons=ok icon=yes answer=ok'
BOX_DAMAGED='text="The installer file appears to be damaged. Please get a fresh copy." buttons=ok icon=yes answer=ok'

# run NAME ANSWERS PLAN [PROGRAM [MACHINE [ARGUMENTS]]]: one run in a fresh
# sandbox; MACHINE adds sections to machine.ini, ARGUMENTS go on the
# command line. With SEED set to a folder, its files are in the Windows
# folder before the run, and PREPARE names a function that changes the
# sandbox further. The sandbox's before/ keeps the Windows folder as
# the run found it; the exit status is left in status.
SEED=''
PREPARE=''  # a function that readies the sandbox further
run() {
    case_name=$1
    sandbox=$work/runs/$1
    rm -rf "$sandbox"
    mkdir -p "$sandbox/c/WINDOWS/TEMP"
    [ -z "$SEED" ] || cp "$SEED"/* "$sandbox/c/WINDOWS/"
    [ -z "$PREPARE" ] || "$PREPARE"
    cp -r "$sandbox/c/WINDOWS" "$sandbox/before"
    printf '[Machine]\nAnswers=%s\n[Faults]\n%b%b' "$2" "$3" "${5:-}" >"$sandbox/machine.ini"
    runs=$((runs + 1))
    set +e
    # shellcheck disable=SC2086 # the arguments are words
    HOSTWIN_SANDBOX=$sandbox timeout 60 "${4:-$work/setup}" ${6:-} </dev/null >"$sandbox/output.txt" 2>&1
    status=$?
    set -e
}
expect_status() {  # STATUS: the run's exit status
    [ "$status" = "$1" ] || fail "exit status $status, not $1"
}

boxes() { grep -c '^box ' "$sandbox/transcript.txt" || true; }
has() { grep -qxF "$1" "$sandbox/transcript.txt"; }
struck() { grep -q '^fault ' "$sandbox/transcript.txt"; }
# same_folder A B: the same files, byte for byte, and no other.
same_folder() { diff -r "$1" "$2" >&2; }
pending_renames() {  # the run's PendingFileRenameOperations, as reg.exe shows it
    python3 "$tests/e2e/regedit4_value.py" "$sandbox/registry.reg" \
        'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations || true
}

# The invariants of every run, after any fault.
check_ending() {
    [ "$(boxes)" = 1 ] || { fail "$(boxes) message boxes after the question"; return; }
    local W=$sandbox/c/WINDOWS
    if has "$BOX_FAIL"; then
        expect_status 1
        same_folder "$sandbox/before" "$W" || fail "after FailText the Windows folder is not as it was"
        ! grep -qi 'UninstallString' "$sandbox/registry.reg" 2>/dev/null || fail "an uninstall entry after FailText"
        ! grep -q '^WinExec' "$sandbox/transcript.txt" || fail "a finishing action after FailText"
    elif has "$BOX_DONE"; then
        grep -qi 'UninstallString' "$sandbox/registry.reg" || fail "DoneText without an uninstall entry"
        if [ "$status" = 3 ]; then
            check_deferred
        else
            expect_status 0
            same_folder "$clean" "$W" || fail "DoneText, but the Windows folder is not a clean run's"
        fi
    else
        fail "neither DoneText nor FailText"
    fi
}

# Exit status 3: the files in use are as they were, each beside its new
# copy, which a rename registered for the next start puts in its place;
# every other file is a clean run's.
check_deferred() {
    local W=$sandbox/c/WINDOWS pending name deferred=0
    pending=$(pending_renames)
    while IFS= read -r name; do
        name=${name#./}
        if [ -e "$W/$name.~new" ]; then
            deferred=$((deferred + 1))
            cmp -s "$W/$name.~new" "$clean/$name" || fail "the new $name waiting for the next start is not a clean run's"
            cmp -s "$W/$name" "$sandbox/before/$name" || fail "$name in use was changed"
            grep -qiF 'C:\WINDOWS\'"$name"'.~new\0!\??\C:\WINDOWS\'"$name" <<<"$pending" \
                || fail "no rename of $name.~new at the next start: $pending"
        else
            cmp -s "$W/$name" "$clean/$name" || fail "$name is not a clean run's"
        fi
    done < <(cd "$clean" && find . -type f)
    [ "$deferred" -gt 0 ] || fail "exit status 3 without a file replaced at the next start"
    [ "$(find "$W" -type f | wc -l)" = $(($(find "$clean" -type f | wc -l) + deferred)) ] \
        || fail "other files in the Windows folder: $(cd "$W" && find . -type f)"
}

# The question is always asked first; strip it for the sweep's count.
sweep_run() {
    run "$@"
    sed -i '1{/^box caption="Fish Saver" text="Install the fish?"/d}' "$sandbox/transcript.txt"
}

# ---- main paths -----------------------------------------------------------------

run clean yes,ok ''
expect_status 0
clean=$work/clean
cp -r "$sandbox/c/WINDOWS" "$clean"
[ "$(grep -v '^progress' "$sandbox/transcript.txt" | grep -E '^(box|dialog)' | sed 's/ .*//' | tr '\n' ' ')" = "box dialog dialog box " ] \
    || fail "events out of order"
has 'box caption="Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=yes' || fail "no question"
has 'dialog title="Fish Saver" text="Installing fish..." range=0..1953' || fail "no progress dialog"
has "$BOX_DONE" || fail "no DoneText"
cmp -s "$sandbox/c/WINDOWS/extra.dat" "$P/extra" || fail "extra file"
cat "$P/stub" "$P/projector" "$P/swfterm" | cmp -s - "$sandbox/c/WINDOWS/play.exe" || fail "player file"
cmp -s "$sandbox/c/WINDOWS/helper.dll" "$P/helper" || fail "helper library"
grep -q '^SCRNSAVE.EXE=C:\\WINDOWS\\FISHSA~1.SCR' "$sandbox/c/WINDOWS/system.ini" || fail "system.ini"
grep -q '"ScreenSaveActive"="1"' "$sandbox/registry.reg" || fail "ScreenSaveActive"
grep -qi 'UninstallString"="\\"C:\\\\WINDOWS\\\\Fish Saver.scr\\" /U"' "$sandbox/registry.reg" || fail "uninstall entry"
grep -qi '"NoModify"=dword:00000001' "$sandbox/registry.reg" || fail "uninstall entry: NoModify"
grep -qi 'SCRNSAVE.EXE"="C:\\\\WINDOWS\\\\FISHSA~1.SCR"' "$sandbox/registry.reg" || fail "the desktop's SCRNSAVE.EXE"
has 'Sleep 50' && fail "slept on the dialog's path"

run answer_no no ''
expect_status 2
[ "$(cat "$sandbox/transcript.txt")" = 'box caption="Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=no' ] \
    || fail "more than the question"
[ -z "$(find "$sandbox/c/WINDOWS" -type f)" ] || fail "installed after No"

# Answered No, the foreground still goes back: to the first visible,
# titled window that is neither minimised nor topmost.
run foreground no '' "$work/setup" \
    '[Window1]\nTitle=Clock\nTopmost=1\n[Window2]\nTitle=Minimised\nIconic=1\n[Window3]\nTitle=\n[Window4]\nTitle=Editor\n'
expect_status 2
[ "$(grep '^foreground' "$sandbox/transcript.txt")" = 'foreground "Editor"' ] || fail "foreground not handed to the editor"

run program_alone ok '' "$installer"
has "box caption=\"\" $BOX_DAMAGED" || fail "no damaged-file message"
[ "$(boxes)" = 1 ] || fail "more than one message"
expect_status 1

run helper_current yes,ok '' "$work/setup" '[Libraries]\nhelper.dll=2\n'
has "$BOX_DONE" || fail "no DoneText"
expect_status 0

# The display settings window is told to go, and the screensaver file
# that it held at first is created on the one retry, after 500 ms. On the
# direct path and inside the progress dialog, which bears the same title
# as the screensaver's dialog: only the display settings' own window of
# that title is cancelled.
for program in setup_direct setup; do
    run "display_properties_$program" yes,ok 'CreateFileA=2\n' "$work/$program" \
        '[Window1]\nTitle=Display Properties\n[Window2]\nTitle=Fish Saver\nOwner=1\n'
    for line in 'send WM_COMMAND 2 to window "Fish Saver"' 'window closed "Fish Saver"' \
        'post WM_QUIT to window "Display Properties"' 'window closed "Display Properties"' \
        'Sleep 100' 'Sleep 300' 'fault CreateFileA #2 error 5' 'Sleep 500' "$BOX_DONE"; do
        has "$line" || fail "no line: $line"
    done
    [ "$program" = setup ] || has 'Sleep 50' || fail "no pause on the direct path"
    [ "$(grep -c '^send WM_COMMAND 2' "$sandbox/transcript.txt")" = 1 ] || fail "not one window cancelled"
    expect_status 0
    cmp -s "$sandbox/c/WINDOWS/$SAVER" "$clean/$SAVER" || fail "screensaver file after the retry"
done

# A progress dialog that cannot be made (no common controls, so no
# progress bar class): after Yes the installation runs directly.
run no_common_controls yes,ok '' "$work/setup" '[Libraries]\nCOMCTL32.DLL=missing\n'
has "$BOX_DONE" || fail "no DoneText"
! grep -q '^dialog title' "$sandbox/transcript.txt" || fail "a dialog without its progress bar"
expect_status 0
same_folder "$clean" "$sandbox/c/WINDOWS" || fail "not a clean run's files"

# Silent: /S in either case, no box, no dialog, no finishing action; the
# exit status tells. Any other command line runs as usual.
for arguments in /S /s ' /S '; do
    run "silent_${arguments//[ \/]/_}" '' '' "$work/setup" '' "$arguments"
    [ "$(boxes)" = 0 ] || fail "a message box when silent"
    ! grep -qE '^(dialog|WinExec|foreground)' "$sandbox/transcript.txt" || fail "a dialog or action when silent"
    expect_status 0
    same_folder "$clean" "$sandbox/c/WINDOWS" || fail "not a clean run's files"
done
# Without a finishing action a silent run writes no README either.
run silent_readme '' '' "$work/setup_readme" '' /S
expect_status 0
same_folder "$clean" "$sandbox/c/WINDOWS" || fail "not a clean run's files"
run silent_failure '' 'CreateFileA=3\n' "$work/setup" '' /S
[ "$(boxes)" = 0 ] || fail "a message box when silent"
expect_status 1
same_folder "$sandbox/before" "$sandbox/c/WINDOWS" || fail "files changed by a failed silent run"
run not_silent no '' "$work/setup" '' '/S2'
expect_status 2
has 'box caption="Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=no' || fail "no question for /S2"
# Without the window there is no retry.
run no_retry yes,ok 'CreateFileA=2\n'
has "$BOX_FAIL" || fail "no FailText"
expect_status 1
! has 'Sleep 500' || fail "a retry without the display settings window"
[ ! -e "$sandbox/c/WINDOWS/helper.dll" ] || fail "a current helper library was replaced"

# saverpack try --host shows the same run.
case_name=try_host
if ! SAVERPACK_HOST_INSTALLER=$installer "$saverpack" try --host "$work/setup" --answers=yes,ok \
    >"$work/try.txt" 2>&1; then
    fail "try --host failed: $(cat "$work/try.txt")"
fi
for line in '  box caption="Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=yes' \
    "  $BOX_DONE" '  dialog closed' '  exit 0: installed' "  created  C:\\WINDOWS\\Fish Saver.scr ($(stat -c %s "$clean/$SAVER") bytes)" \
    '  system.ini [boot] SCRNSAVE.EXE=C:\WINDOWS\FISHSA~1.SCR' '  screensaver switched on (ScreenSaveActive=1)'; do
    grep -qxF "$line" "$work/try.txt" || fail "try --host lacks: $line"
done

# ---- fault sweeps -------------------------------------------------------------------

# sweep CALL [ERROR]: the Nth call of CALL fails (with that error), for
# every N that the run reaches; on a fresh machine, and with SEED set on
# one with older copies.
sweep() {
    local n=1 kind=${SEED:+upgrade-}
    while :; do
        sweep_run "$kind$1${2:+-$2}-$n" yes,ok "$1=$n${2:+:$2}\n" "$work/setup" "${SEED:+$OLDER_LIBRARY}"
        struck || break
        check_ending
        n=$((n + 1))
        [ $n -le 200 ] || { fail "$1 never stopped failing"; break; }
    done
    echo "  $kind$1${2:+ error $2}: failed at each of its $((n - 1)) calls"
}

# A full disk, and short writes, after so many bytes of the run.
# Besides fixed points, the middle of each file the run writes, in the
# order it writes them.
size() { stat -c %s "$clean/$1"; }
s1=$(size "$SAVER")
s2=$((s1 + $(size extra.dat)))
s3=$((s2 + $(size play.exe)))
s4=$((s3 + $(size helper.dll)))
inside="$((s1 / 2)) $((s1 + 6)) $(((s2 + s3) / 2)) $((s3 + 7)) $((s4 - 3))"
write_sweep() {
    local kind bytes struckRuns prefix=${SEED:+upgrade-}
    for kind in disk-full short; do
        struckRuns=0
        for bytes in 0 1 100 10239 10240 10241 50000 100000 200000 400000 $inside; do
            sweep_run "$prefix$kind-$bytes" yes,ok "WriteFile=$kind:$bytes\n" "$work/setup" "${SEED:+$OLDER_LIBRARY}"
            struck || continue
            struckRuns=$((struckRuns + 1))
            check_ending
        done
        echo "  ${prefix}WriteFile $kind: struck in $struckRuns runs"
    done
}

for SEED in '' "$O"; do
    sweep CreateFileA
    sweep RegCreateKeyExA
    sweep RegSetValueExA
    sweep WritePrivateProfileStringA
    sweep MoveFileExA
    write_sweep
done
# A file in use: moving it aside is refused with a sharing violation.
# Over older copies, it is replaced at the next start (exit status 3); a
# new file whose move fails so fails the installation.
SEED=$O
sweep MoveFileExA 32
SEED=''

# Each of the five files that cannot be made (a folder of its name is in
# the way), over older copies of the others: FailText, all as it was.
folder_in_the_way() { rm -f "$sandbox/c/WINDOWS/$FOLDER"; mkdir "$sandbox/c/WINDOWS/$FOLDER"; }
SEED=$O
PREPARE=folder_in_the_way
for FOLDER in "$SAVER" extra.dat play.exe helper.dll TEMP/"read me.txt"; do
    sweep_run "folder_at_${FOLDER//[ \/]/_}" yes,ok '' "$work/setup_readme" "$OLDER_LIBRARY"
    check_ending
    has "$BOX_FAIL" || fail "no FailText"
done
SEED=''
PREPARE=''

echo "host runs: $runs runs, $failures failures"
[ "$failures" = 0 ]
