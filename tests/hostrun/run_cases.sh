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
# Every run, whatever fails, must end as a person expects: exit code 0
# (1 after the damaged-file message),
# exactly one message (DoneText, FailText or the damaged-file text), and
# the Windows and temporary folders as that ending leaves them: each file a
# clean run writes is there byte for byte as the clean run writes it, or
# missing where the ending allows (after FailText the screensaver file and
# the player file are gone), no file is half-written, and no other file is
# there. Installer faults the sweep knows of are listed below as expected
# failures (KNOWN_FAULTS): they print as XFAIL, and each must still happen,
# so that the change that mends one takes it off the list.
set -euo pipefail
installer=$1
assemble=$2
work=$(realpath -m "$3")
saverpack=$4
rm -rf "$work"
mkdir -p "$work/payload"
P=$work/payload
failures=0
runs=0

# Known installer faults: name, why. A run that shows one counts it
# instead of failing; a fault that no run shows any more fails the sweep.
declare -A KNOWN_FAULTS=(
    [cut_extra_file]="after FailText the extra file stays cut when its own write failed: the sequence deletes only the screensaver and player files"
    [saver_line_not_written]="DoneText although system.ini's SCRNSAVE.EXE line could not be written: the sequence does not look at WritePrivateProfileStringA's result, so the new screensaver is not the one Windows starts"
    [cut_helper_library]="after DoneText a helper library whose write failed stays cut: the screensaver is active by then, and nothing deletes the library"
)
declare -A KNOWN_SEEN=()
known_fault() {  # NAME: this run shows the known fault NAME
    echo "XFAIL ($case_name): $1" >&2
    KNOWN_SEEN[$1]=$((${KNOWN_SEEN[$1]:-0} + 1))
}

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
chmod +x "$work/setup" "$work/setup_direct"

BOX_DONE='box caption="Fish Saver" text="Installed." buttons=ok icon=yes answer=ok'
BOX_FAIL='box caption="Fish Saver" text="Install failed." buttons=ok icon=yes answer=ok'
BOX_DAMAGED='text="The installer file appears to be damaged. Please get a fresh copy." buttons=ok icon=yes answer=ok'

# run NAME ANSWERS PLAN [PROGRAM [MACHINE]]: one run in a fresh sandbox;
# MACHINE adds sections to machine.ini.
run() {
    case_name=$1
    sandbox=$work/runs/$1
    rm -rf "$sandbox"
    mkdir -p "$sandbox/c/WINDOWS/TEMP"
    printf '[Machine]\nAnswers=%s\n[Faults]\n%b%b' "$2" "$3" "${5:-}" >"$sandbox/machine.ini"
    runs=$((runs + 1))
    set +e
    HOSTWIN_SANDBOX=$sandbox timeout 60 "${4:-$work/setup}" </dev/null >"$sandbox/output.txt" 2>&1
    status=$?
    set -e
    # Exit code 1 after the damaged-file message, 0 after anything else.
    local expected=0
    ! grep -qF "$BOX_DAMAGED" "$sandbox/transcript.txt" 2>/dev/null || expected=1
    [ "$status" = "$expected" ] || fail "exit code $status"
}

boxes() { grep -c '^box ' "$sandbox/transcript.txt" || true; }
has() { grep -qxF "$1" "$sandbox/transcript.txt"; }
struck() { grep -q '^fault ' "$sandbox/transcript.txt"; }

# The invariants of every run, after any fault.
check_ending() {
    [ "$(boxes)" = 1 ] || { fail "$(boxes) message boxes after the question"; return; }
    local W=$sandbox/c/WINDOWS
    if has "$BOX_FAIL"; then
        [ ! -e "$W/$SAVER" ] || fail "the screensaver file stays after FailText"
        [ ! -e "$W/play.exe" ] || fail "the player file stays after FailText"
        ! grep -qi SCRNSAVE "$W/system.ini" 2>/dev/null || fail "activated after FailText"
    elif has "$BOX_DONE"; then
        cmp -s "$W/$SAVER" "$clean/$SAVER" || fail "DoneText with a screensaver file unlike a clean run's"
        # A file that failed after the screensaver was activated (the
        # helper library, the README): no uninstall entry, no finishing
        # action.
        if grep -qE '^fault (CreateFileA|WriteFile)' "$sandbox/transcript.txt"; then
            ! grep -qi 'UninstallString' "$sandbox/registry.reg" 2>/dev/null || fail "an uninstall entry after a failed file"
            ! grep -q '^WinExec' "$sandbox/transcript.txt" || fail "a finishing action after a failed file"
        fi
    else
        fail "neither DoneText nor FailText"
    fi
    # Every file in the Windows folder (with its TEMP) and every file of a
    # clean run, present or missing: the state this ending may leave it in.
    local name state allowed
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        if [ ! -e "$W/$name" ]; then
            state=missing
        elif [ ! -f "$clean/$name" ]; then
            state=unexpected
        elif cmp -s "$W/$name" "$clean/$name"; then
            state=clean
        elif is_cut "$W/$name" "$clean/$name"; then
            state=cut
        else
            state=different
        fi
        allowed=$(may_leave "$name")
        case " $allowed " in
        *" $state "*) ;;
        *" $state=known:"*)
            local known=${allowed#*"$state=known:"}
            known_fault "${known%% *}"
            ;;
        *) fail "$name is $state (after this ending it may be: $allowed)" ;;
        esac
    done < <({ (cd "$W" && find . -type f); (cd "$clean" && find . -type f); } | sed 's|^\./||' | sort -u)
}

# is_cut FILE WHOLE: FILE holds the start of WHOLE and less than all of it.
is_cut() {
    local n
    n=$(stat -c %s "$1")
    [ "$n" -lt "$(stat -c %s "$2")" ] && cmp -s -n "$n" "$1" "$2"
}

# may_leave NAME: the states that the run's ending allows for the file NAME
# of the Windows folder (missing, clean, cut; STATE=known:FAULT for a known
# fault).
may_leave() {
    if has "$BOX_FAIL"; then
        case "$1" in
        # The extra file is written before the player file, and it is not
        # deleted when a later file fails.
        extra.dat) echo "missing clean cut=known:cut_extra_file" ;;
        "$SAVER" | play.exe | helper.dll | system.ini) echo missing ;;
        *) echo "nothing" ;;
        esac
        return
    fi
    case "$1" in
    "$SAVER" | extra.dat | play.exe) echo clean ;;
    # The helper library is written after the screensaver is active; when
    # it cannot be, DoneText still shows, without an uninstall entry.
    helper.dll)
        if grep -qi 'UninstallString' "$sandbox/registry.reg" 2>/dev/null; then
            echo clean
        else
            echo "clean missing cut=known:cut_helper_library"
        fi
        ;;
    system.ini) echo "clean missing=known:saver_line_not_written" ;;
    *) echo "nothing" ;;
    esac
}

# The question is always asked first; strip it for the sweep's count.
sweep_run() {
    run "$@"
    sed -i '1{/^box caption="Fish Saver" text="Install the fish?"/d}' "$sandbox/transcript.txt"
}

# ---- main paths -----------------------------------------------------------------

run clean yes,ok ''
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
grep -qi 'UninstallString"="C:\\\\WINDOWS\\\\Fish Saver.scr /U"' "$sandbox/registry.reg" || fail "uninstall entry"
has 'Sleep 50' && fail "slept on the dialog's path"

run answer_no no ''
[ "$(cat "$sandbox/transcript.txt")" = 'box caption="Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=no' ] \
    || fail "more than the question"
[ -z "$(find "$sandbox/c/WINDOWS" -type f)" ] || fail "installed after No"

# Answered No, the foreground still goes back: to the first visible,
# titled window that is neither minimised nor topmost.
run foreground no '' "$work/setup" \
    '[Window1]\nTitle=Clock\nTopmost=1\n[Window2]\nTitle=Minimised\nIconic=1\n[Window3]\nTitle=\n[Window4]\nTitle=Editor\n'
[ "$(grep '^foreground' "$sandbox/transcript.txt")" = 'foreground "Editor"' ] || fail "foreground not handed to the editor"

run program_alone ok '' "$installer"
has "box caption=\"\" $BOX_DAMAGED" || fail "no damaged-file message"
[ "$(boxes)" = 1 ] || fail "more than one message"

run helper_current yes,ok '' "$work/setup" '[Libraries]\nhelper.dll=2\n'
has "$BOX_DONE" || fail "no DoneText"

# The display settings window is told to go, and the screensaver file
# that it held at first is created on the one retry, after 500 ms. (On
# the direct path: with the progress dialog open, the dialog is the
# topmost window titled like the screensaver, and the display settings'
# own window of that title is not the one found.)
run display_properties yes,ok 'CreateFileA=2\n' "$work/setup_direct" \
    '[Window1]\nTitle=Display Properties\n[Window2]\nTitle=Fish Saver\nOwner=1\n'
for line in 'send WM_COMMAND 2 to window "Fish Saver"' 'window closed "Fish Saver"' \
    'post WM_QUIT to window "Display Properties"' 'window closed "Display Properties"' \
    'Sleep 100' 'Sleep 300' 'fault CreateFileA #2 error 5' 'Sleep 500' 'Sleep 50' "$BOX_DONE"; do
    has "$line" || fail "no line: $line"
done
cmp -s "$sandbox/c/WINDOWS/$SAVER" "$clean/$SAVER" || fail "screensaver file after the retry"
# Without the window there is no retry.
run no_retry yes,ok 'CreateFileA=2\n'
has "$BOX_FAIL" || fail "no FailText"
! has 'Sleep 500' || fail "a retry without the display settings window"
[ ! -e "$sandbox/c/WINDOWS/helper.dll" ] || fail "a current helper library was replaced"

# saverpack try --host shows the same run.
case_name=try_host
if ! SAVERPACK_HOST_INSTALLER=$installer "$saverpack" try --host "$work/setup" --answers=yes,ok \
    >"$work/try.txt" 2>&1; then
    fail "try --host failed: $(cat "$work/try.txt")"
fi
for line in '  box caption="Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=yes' \
    "  $BOX_DONE" '  dialog closed' '  exit 0' "  created  C:\\WINDOWS\\Fish Saver.scr ($(stat -c %s "$clean/$SAVER") bytes)" \
    '  system.ini [boot] SCRNSAVE.EXE=C:\WINDOWS\FISHSA~1.SCR' '  screensaver switched on (ScreenSaveActive=1)'; do
    grep -qxF "$line" "$work/try.txt" || fail "try --host lacks: $line"
done

# ---- fault sweeps -------------------------------------------------------------------

# sweep CALL: the Nth call of CALL fails, for every N that the run reaches.
sweep() {
    local n=1
    while :; do
        sweep_run "$1-$n" yes,ok "$1=$n\n"
        struck || break
        check_ending
        n=$((n + 1))
        [ $n -le 200 ] || { fail "$1 never stopped failing"; break; }
    done
    echo "  $1: failed at each of its $((n - 1)) calls"
}

sweep CreateFileA
sweep RegCreateKeyExA
sweep RegSetValueExA
sweep WritePrivateProfileStringA

# A full disk, and short writes, after so many bytes of the run.
# Besides fixed points, the middle of each file the run writes, in the
# order it writes them.
size() { stat -c %s "$clean/$1"; }
s1=$(size "$SAVER")
s2=$((s1 + $(size extra.dat)))
s3=$((s2 + $(size play.exe)))
inside="$((s1 / 2)) $((s1 + 6)) $(((s2 + s3) / 2)) $((s3 + 7))"
for kind in disk-full short; do
    struckRuns=0
    for bytes in 0 1 100 10239 10240 10241 50000 100000 200000 400000 $inside; do
        sweep_run "$kind-$bytes" yes,ok "WriteFile=$kind:$bytes\n"
        struck || continue
        struckRuns=$((struckRuns + 1))
        check_ending
    done
    echo "  WriteFile $kind: struck in $struckRuns runs"
done

# The known faults: each must still happen, or its entry goes.
case_name=known_faults
for fault in "${!KNOWN_FAULTS[@]}"; do
    if [ "${KNOWN_SEEN[$fault]:-0}" = 0 ]; then
        fail "the known fault $fault no longer happens in any run: mended? Take it off KNOWN_FAULTS (${KNOWN_FAULTS[$fault]})"
    else
        echo "expected failure $fault in ${KNOWN_SEEN[$fault]} runs: ${KNOWN_FAULTS[$fault]}"
    fi
done
echo "host runs: $runs runs, $failures failures"
[ "$failures" = 0 ]
