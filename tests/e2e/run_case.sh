#!/bin/bash
# One end-to-end case of the installer program under Wine:
#
#   run_case.sh CASE
#
# The case runs in a fresh copy of the prepared prefix (scripts/e2e-prefix),
# with its own wineserver. It assembles an installer file from small
# payloads (e2e_assemble), runs it through the driver (e2e_driver), which
# answers the boxes and writes the transcript, and then checks the
# transcript and what the installer left on the prefix: files in the
# Windows and temporary directories, system.ini, ScreenSaveActive, the
# uninstall key, pending renames, and the recorder's log of the programs
# the installer started. Then the same installer file runs on the host, in
# a sandbox that describes the same machine, and what a person sees must
# agree (compare_on_host; E2E_NATIVE_BUILD names the host build). CTest
# passes the programs' paths in E2E_*.
set -euo pipefail
# A command that fails outside the checks ends the case; say which.
trap 'echo "FAIL (${name:-?}): line $LINENO: $BASH_COMMAND" >&2' ERR
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
name=$1
eval "$("$root/scripts/e2e-prefix" env "$E2E_ARCH")"
work=$E2E_WORK/$E2E_ARCH-$name
export WINEPREFIX=$work/prefix
C=$WINEPREFIX/drive_c
WIN=$C/windows

# ---- set-up and clean-up --------------------------------------------------

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    # The transcript and logs stay for a look after a failure; the prefix goes.
    rm -rf "$WINEPREFIX"
}
rm -rf "$work"
mkdir -p "$work"
"$root/scripts/e2e-prefix" copy "$E2E_TEMPLATE" "$WINEPREFIX"
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1
mkdir -p "$C/e2e/payload"
cp "$E2E_RECORDER" "$C/e2e/rec.exe"
TEMP_DIR=$(ls -d "$C"/users/*/Temp | grep -v /Public/ | sed -n 1p)
TEMP_WIN="C:\\users\\$(basename "$(dirname "$TEMP_DIR")")\\Temp"

wine_() { "$E2E_WINE" "$@" </dev/null 2>/dev/null; }

fail() {
    echo "FAIL ($name): $*" >&2
    if [ -f "$work/transcript.txt" ]; then
        echo "--- transcript" >&2
        cat "$work/transcript.txt" >&2
    fi
    exit 1
}

# ---- payloads and installer files -----------------------------------------

P=$C/e2e/payload
make_payloads() {
    cp "$E2E_RECORDER" "$P/saver.exe"
    seq 1 3000 | sed 's/^/first data line /' >"$P/data1"
    seq 1 2000 | sed 's/^/second data line /' >"$P/data2"
    printf 'extra file\r\n' >"$P/extra"
    printf 'STUB-BYTES' >"$P/stub"
    seq 1 500 | sed 's/^/player /' >"$P/projector"
    printf 'SWFTERM-BYTES' >"$P/swfterm"
    printf 'Read me, please.\r\n' >"$P/readme"
    cp "$E2E_HELPER1" "$P/helper1.dll"
    cp "$E2E_HELPER2" "$P/helper2.dll"
    # Big enough that the progress dialog lives a while and the bar moves.
    seq 1 100000 | awk '{print $1 * 7919 % 100003, "progress data", $1}' >"$P/big"
}
make_payloads

SAVER="E2E Fish Saver.scr"
SETTINGS=(
    "SaverFileName=$SAVER" ProjectorFileName=e2eplay.exe ExtraFileName=e2eextra.dat
    HelperDllName=e2ehelp.dll HelperDllEntryName=DLL ExtraEntryName=EXTRA
    DataEntryName=DATA1 SecondDataEntryName=DATA2 MainEntryName=SAVER
    "ReadmeFileName=e2e readme.txt" PatchValueA=5 PatchValueB=7
    DoneText=Installed. "FailText=Install failed."
)
ENTRIES=(
    '+SAVER=C:\e2e\payload\saver.exe' '+DATA1=C:\e2e\payload\data1'
    '+DATA2=C:\e2e\payload\data2' '+EXTRA=C:\e2e\payload\extra:stored'
    '+PROJECTOR=C:\e2e\payload\projector:xor=0x5a' '+DLL=C:\e2e\payload\helper2.dll'
    '+README=C:\e2e\payload\readme'
)

# assemble ITEM...: C:\e2e\setup.exe from the program and the items (empty
# items, left where a case took an entry out of ENTRIES, are skipped).
# The settings among them are kept for the host's run of the same file.
assemble() {
    local items=() item
    HOST_SETTINGS=()
    for item in "$@"; do
        [ -n "$item" ] && items+=("$item")
        case "$item" in [A-Za-z]*=*) HOST_SETTINGS+=("$item") ;; esac
    done
    HOST_ASSEMBLED=1
    cp "$E2E_INSTALLER" "$C/e2e/installer.exe"
    wine_ "$E2E_ASSEMBLE" 'C:\e2e\installer.exe' 'C:\e2e\setup.exe' "${items[@]}" || fail "cannot assemble"
}

# run ANSWERS: runs C:\e2e\setup.exe through the driver, then the same
# file on the host (compare_on_host).
run() {
    host_machine_from_prefix
    wine_ "$E2E_DRIVER" 'C:\e2e\transcript.txt' "$1" 'C:\e2e\setup.exe' 60 \
        || fail "the driver did not see the installer end"
    tr -d '\r' <"$C/e2e/transcript.txt" >"$work/transcript.txt"
    # Whatever happened, the installer ends with exit code 0.
    [ "$(tail -n 1 "$work/transcript.txt")" = "exit 0" ] || fail "the installer did not exit with 0"
    compare_on_host "$1"
}

# ---- the same file on the host ------------------------------------------------
#
# After the Wine run, the installer file that Wine ran is run again by the
# host build of the installer program (E2E_NATIVE_BUILD/installer) in a
# sandbox that describes the same machine: the same answers, the Windows
# and temporary directories named as in the prefix, the installer's own
# names in the Windows directory as the case left them (files copied, a
# folder where the case put one), the installed helper library as a
# described library of its Version, the display settings window and its
# popup as described windows, and the registry seeds of the case. The host
# program carries the file's settings (host_assemble --no-archive) and
# reads the file's archive as its own (ProgramFile=). What a person sees
# must agree: the message boxes line for line, the dialog's lines when the
# driver saw the dialog, and every bar position the driver saw is one the
# host's bar took (the driver samples the bar; the host records every move).
HOST=$work/host
HOST_SETTINGS=()
HOST_ASSEMBLED=0
HOST_MACHINE=''   # machine.ini sections the case adds
HOST_REGISTRY=''  # REGEDIT4 sections the case seeds
HOST_WIN=$HOST/c/windows

# seed_registry KEY DATA: the key's default value, in the prefix and for
# the host.
seed_registry() {
    wine_ reg add "$1" /ve /d "$2" /f
    local root=${1%%\\*} rest=${1#*\\}
    case "$root" in HKCR) root=HKEY_CLASSES_ROOT ;; HKCU) root=HKEY_CURRENT_USER ;; HKLM) root=HKEY_LOCAL_MACHINE ;; esac
    HOST_REGISTRY+="[$root\\$rest]"$'\r\n''@="'"${2//\\/\\\\}"'"'$'\r\n\r\n'
}

# The installer's names in the Windows directory, as the case left them
# before the run.
host_machine_from_prefix() {
    rm -rf "$HOST"
    mkdir -p "$HOST_WIN" "$HOST/c/e2e" "$HOST/c/users/$(basename "$(dirname "$TEMP_DIR")")/Temp"
    HOST_LIBRARIES=''
    local file
    for file in "$SAVER" e2eextra.dat e2eplay.exe e2ehelp.dll; do
        if [ -d "$WIN/$file" ]; then
            mkdir "$HOST_WIN/$file"
        elif [ -f "$WIN/$file" ]; then
            cp "$WIN/$file" "$HOST_WIN/$file"
        fi
    done
    if [ -f "$WIN/e2ehelp.dll" ]; then
        local version=missing
        cmp -s "$WIN/e2ehelp.dll" "$P/helper1.dll" && version=1
        cmp -s "$WIN/e2ehelp.dll" "$P/helper2.dll" && version=2
        HOST_LIBRARIES="[Libraries]"$'\n'"e2ehelp.dll=$version"$'\n'
    fi
}

compare_on_host() {
    if [ -z "${E2E_NATIVE_BUILD:-}" ]; then
        echo "host comparison ($name): not run: no native build was named (E2E_NATIVE_BUILD)"
        return
    fi
    local runner=$E2E_NATIVE_BUILD/installer
    cp "$C/e2e/setup.exe" "$HOST/c/e2e/setup.exe"
    if [ "$HOST_ASSEMBLED" = 1 ]; then
        runner=$HOST/installer
        HOSTWIN_SANDBOX=$HOST/assemble "$E2E_NATIVE_BUILD/host_assemble" "$E2E_NATIVE_BUILD/installer" \
            "$runner" --no-archive "${HOST_SETTINGS[@]}" >"$HOST/assemble.txt" 2>&1 \
            || fail "host: cannot give the host program the file's settings: $(cat "$HOST/assemble.txt")"
        chmod +x "$runner"
    fi
    printf '[Machine]\nAnswers=%s\nProgramFile=C:\\e2e\\setup.exe\nWindowsDirectory=C:\\windows\nTempDirectory=%s\n%s%s' \
        "$1" "$TEMP_WIN" "$HOST_LIBRARIES" "$HOST_MACHINE" >"$HOST/machine.ini"
    [ -z "$HOST_REGISTRY" ] || printf 'REGEDIT4\r\n\r\n%s' "$HOST_REGISTRY" >"$HOST/registry.reg"
    local status=0
    (cd "$HOST/c/e2e" && HOSTWIN_SANDBOX=$HOST timeout 60 "$runner" </dev/null >"$HOST/output.txt" 2>&1) || status=$?
    [ "$status" = 0 ] || fail "host: the host program exited with $status: $(cat "$HOST/output.txt")"
    local host=$HOST/transcript.txt
    touch "$host"
    shown() { grep -E "^($2)" "$1" || true; }
    diff -u <(shown "$work/transcript.txt" box) <(shown "$host" box) >&2 \
        || fail "host: the host's message boxes differ from Wine's"
    # The driver looks for windows every few milliseconds: a dialog that
    # closes at once can come and go unseen.
    if [ -n "$(shown "$work/transcript.txt" dialog)" ]; then
        diff -u <(shown "$work/transcript.txt" 'box|dialog') <(shown "$host" 'box|dialog') >&2 \
            || fail "host: the host's dialog differs from Wine's"
    fi
    local missing
    missing=$(comm -23 <(sed -n 's/^progress //p' "$work/transcript.txt" | sort -u) \
                       <(sed -n 's/^progress //p' "$host" | sort -u))
    [ -z "$missing" ] || fail "host: bar positions seen under Wine that the host's bar never took: $missing"
    echo "host comparison ($name): $(shown "$work/transcript.txt" 'box|dialog' | wc -l) lines alike," \
        "$(grep -c '^progress' "$work/transcript.txt" || true) bar positions of Wine's among the host's"
}

# ---- checks -----------------------------------------------------------------

expect_transcript() {
    diff -u <(cat) "$work/transcript.txt" >&2 || fail "transcript differs"
}
expect_in_transcript() {
    grep -qE "$1" "$work/transcript.txt" || fail "transcript lacks /$1/"
}
expect_file() {
    [ -f "$1" ] || fail "missing file $1"
    if [ $# -gt 1 ]; then cmp -s "$1" "$2" || fail "$1 differs from $2"; fi
}
expect_no_file() { [ ! -e "$1" ] || fail "unexpected file $1"; }

reg_value() {  # KEY VALUE: the value's data, or nothing
    local out
    out=$(wine_ reg query "$1" /v "$2") || true
    tr -d '\r' <<<"$out" | awk -v v="$2" '$1 == v { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print }'
}
expect_reg() {
    local got
    got=$(reg_value "$1" "$2")
    [ "$got" = "$3" ] || fail "registry $1 $2: expected '$3', got '$got'"
}
UNINSTALL='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\UnInstall'
DESKTOP='HKCU\Control Panel\Desktop'
SESSION='HKLM\System\CurrentControlSet\Control\Session Manager'

# list FILE: the glue archive's directory, one record a line.
list() { wine_ "$E2E_ASSEMBLE" --list "$1" | tr -d '\r'; }

# bytes FILE OFFSET COUNT: those bytes in hex.
bytes() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }

MARKER_AT=$(grep -obUa '1ULG2ULG' "$P/saver.exe" | cut -d: -f1)
# The record the installer patches in: "3U3G", length 20, then 07 00 00 00
# 32 fe 00 00: byte 5 = PatchValueA - PatchValueB (5 - 7 = 0xfe); twelve zeros.
PATCHED=33553347140000000700000032fe0000000000000000000000000000
UNPATCHED=$(bytes "$P/saver.exe" "$MARKER_AT" 28)

# The screensaver file: the program (patched as $1 says), then the data
# entries that $2 names (DATA1, DATA1+DATA2, alias, none).
expect_saver_file() {
    local saver=$WIN/$SAVER records
    expect_file "$saver"
    [ "$(bytes "$saver" "$MARKER_AT" 28)" = "$1" ] || fail "program bytes at the marker: $(bytes "$saver" "$MARKER_AT" 28)"
    records=$(list 'C:\windows\'"$SAVER" | awk '{print $1, $2, $3, $4, $5, $6}')
    local size; size=$(stat -c %s "$P/saver.exe")
    local d1; d1=$(stat -c %s "$P/data1")
    local d2; d2=$(stat -c %s "$P/data2")
    local expected="SAVER stored 0 0 $size $size"
    case "$2" in
    none) ;;
    DATA1+DATA2) expected+=$'\n'"DATA1 stored 0 $size $d1 $d1"$'\n'"DATA2 stored 0 $((size + d1)) $d2 $d2" ;;
    alias) expected+=$'\n'"DATA1 stored 0 $size $d1 $d1"$'\n'"DATA2 stored 0 $size $d1 $d1" ;;
    esac
    [ "$records" = "$expected" ] || fail "screensaver records:"$'\n'"$records"$'\n'"expected:"$'\n'"$expected"
    if [ "$2" != none ]; then
        cmp -s <(tail -c +$((size + 1)) "$saver" | head -c "$d1") "$P/data1" || fail "DATA1 bytes differ"
    fi
}

expect_activated() {
    local short
    short=$(wine_ "$E2E_ASSEMBLE" --short 'C:\windows\'"$SAVER" | tr -d '\r')
    grep -qixF "SCRNSAVE.EXE=$short" <(tr -d '\r' <"$WIN/system.ini") || fail "system.ini lacks SCRNSAVE.EXE=$short"
    expect_reg "$DESKTOP" ScreenSaveActive 1
}
expect_not_activated() {
    ! grep -qi 'SCRNSAVE.EXE' "$WIN/system.ini" 2>/dev/null || fail "system.ini names a screensaver"
    expect_reg "$DESKTOP" ScreenSaveActive 0
}
expect_uninstall_entry() {
    expect_reg "$UNINSTALL\\$SAVER" DisplayName "${SAVER%.scr} ScreenSaver"
    expect_reg "$UNINSTALL\\$SAVER" UninstallString "C:\\windows\\$SAVER /U"
}
expect_no_uninstall_entry() {
    [ -z "$(reg_value "$UNINSTALL\\$SAVER" UninstallString)" ] || fail "an uninstall entry was written"
}
# Everything of a full installation with the default payloads.
expect_installed() {
    expect_saver_file "$PATCHED" DATA1+DATA2
    expect_file "$WIN/e2eextra.dat" "$P/extra"
    expect_file "$WIN/e2eplay.exe" "$P/projector"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
    expect_activated
    expect_uninstall_entry
}
expect_nothing_installed() {
    expect_no_file "$WIN/$SAVER"
    expect_no_file "$WIN/e2eplay.exe"
    expect_no_file "$WIN/e2ehelp.dll"
    expect_not_activated
    expect_no_uninstall_entry
}
expect_nothing_started() { expect_no_file "$C/e2e-record.log"; }
expect_started() {  # a line of the recorder's log, as an extended regular expression
    # WinExec does not wait: the program may still be on its way.
    for _ in $(seq 100); do
        grep -qxE "$1" <(tr -d '\r' <"$C/e2e-record.log" 2>/dev/null) && return 0
        sleep 0.1
    done
    grep -qxE "$1" <(tr -d '\r' <"$C/e2e-record.log" 2>/dev/null) \
        || fail "the recorder did not record '$1': $(cat "$C/e2e-record.log" 2>/dev/null)"
}

BOX_DONE='box caption="E2E Fish Saver" text="Installed." buttons=ok icon=yes answer=ok'
BOX_FAIL='box caption="E2E Fish Saver" text="Install failed." buttons=ok icon=yes answer=ok'
BOX_DAMAGED='text="The installer file appears to be damaged. Please get a fresh copy." buttons=ok icon=yes answer=ok'

# ---- cases: main paths --------------------------------------------------------

case_direct_install() {
    # ShowProgress without a ProgressText: no dialog, the direct path.
    assemble "${SETTINGS[@]}" ShowProgress=1 "${ENTRIES[@]}"
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_DONE
exit 0
T
    expect_installed
    expect_no_file "$TEMP_DIR/e2e readme.txt"
    expect_nothing_started
}

case_question_yes_with_progress() {
    assemble "${SETTINGS[@]}" "ConfirmText=Install the fish?" ShowProgress=1 \
        "ProgressText=Installing fish..." ProgressTotal=$(( $(stat -c %s "$P/big") + 60000 )) \
        "${ENTRIES[@]/#+DATA1=*/+DATA1=C:\\e2e\\payload\\big}"
    run yes,ok
    local total=$(( ($(stat -c %s "$P/big") + 60000) / 1024 ))
    expect_in_transcript '^box caption="E2E Fish Saver" text="Install the fish\?" buttons=yes,no icon=yes answer=yes$'
    expect_in_transcript "^dialog title=\"E2E Fish Saver\" text=\"Installing fish...\" range=0..$total\$"
    expect_in_transcript '^dialog closed$'
    expect_in_transcript "^$BOX_DONE\$"
    expect_in_transcript '^exit 0$'
    # The bar moves forward only, in kilobytes, and never past the range.
    local positions
    positions=$(sed -n 's/^progress //p' "$work/transcript.txt")
    [ "$(echo "$positions" | wc -l)" -ge 2 ] || fail "the bar was seen at fewer than two positions"
    echo "$positions" | sort -n -c || fail "the bar moved backwards"
    [ "$(echo "$positions" | tail -n 1)" -le "$total" ] || fail "the bar went past its range"
    # The events come in order: question, dialog, its end, the message.
    [ "$(grep -oE '^(box|dialog closed|dialog)' "$work/transcript.txt" | uniq | tr '\n' ' ')" = "box dialog dialog closed box " ] \
        || fail "events out of order"
}

case_answer_no() {
    assemble "${SETTINGS[@]}" "ConfirmText=Install the fish?" "${ENTRIES[@]}"
    run no
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="E2E Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=no
exit 0
T
    expect_nothing_installed
    expect_no_file "$WIN/e2eextra.dat"
    expect_nothing_started
}

case_silent() {
    assemble "${SETTINGS[@]}" DoneText= FailText= "${ENTRIES[@]}"
    run -
    expect_transcript <<T
start C:\\e2e\\setup.exe
exit 0
T
    expect_installed
}

# ---- cases: the screensaver file ------------------------------------------------

case_data_entries_absent() {
    assemble "${SETTINGS[@]}" '+SAVER=C:\e2e\payload\saver.exe' '+EXTRA=C:\e2e\payload\extra' \
        '+PROJECTOR=C:\e2e\payload\projector' '+DLL=C:\e2e\payload\helper2.dll'
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_saver_file "$PATCHED" none
    expect_activated
}

case_second_data_entry_alias() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+DATA2=*/}" @DATA2=DATA1
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_saver_file "$PATCHED" alias
    # One copy of the data, two records for it.
    local expected=$(( $(stat -c %s "$P/saver.exe") + $(stat -c %s "$P/data1") + 3 * 40 ))
    [ "$(stat -c %s "$WIN/$SAVER")" = "$expected" ] || fail "the screensaver file holds the data twice"
}

case_patch_switch_set() {
    assemble "${SETTINGS[@]}" PatchSwitch=1 "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_saver_file "$UNPATCHED" DATA1+DATA2
    cmp -s <(head -c "$(stat -c %s "$P/saver.exe")" "$WIN/$SAVER") "$P/saver.exe" || fail "program bytes changed"
}

case_main_entry_without_marker() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+SAVER=*/+SAVER=C:\\e2e\\payload\\data2}"
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 0
T
    expect_nothing_installed
}

# ---- cases: the player file -------------------------------------------------------

case_player_with_stub() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '+STUB=C:\e2e\payload\stub' '+SWFTERM=C:\e2e\payload\swfterm'
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_file "$WIN/e2eplay.exe"
    cat "$P/stub" "$P/projector" "$P/swfterm" >"$work/player"
    expect_file "$WIN/e2eplay.exe" "$work/player"
    expect_activated
}

case_player_without_swfterm() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '+STUB=C:\e2e\payload\stub'
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 0
T
    expect_nothing_installed
    # The extra file was written before the player file failed; it stays.
    expect_file "$WIN/e2eextra.dat" "$P/extra"
}

# ---- cases: the helper library ------------------------------------------------------

case_helper_older_installed() {
    cp "$P/helper1.dll" "$WIN/e2ehelp.dll"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
}

case_helper_current_installed() {
    cp "$P/helper2.dll" "$WIN/e2ehelp.dll"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+DLL=*/+DLL=C:\\e2e\\payload\\helper1.dll}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
    expect_uninstall_entry
}

# ---- cases: finishing actions ------------------------------------------------------

case_finish_command() {
    assemble "${SETTINGS[@]}" FinishAction=1 'FinishCommand=C:\e2e\rec.exe finish one' "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_started "run C:\\\\e2e\\\\rec.exe finish one patch=$UNPATCHED"
}

case_finish_start_saver() {
    assemble "${SETTINGS[@]}" FinishAction=2 "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    # The installed program runs with its patched record. (Wine hands the
    # program its command line with the program's path quoted.)
    expect_started "run \"?C:\\\\windows\\\\$SAVER\"? /s patch=$PATCHED"
}

case_finish_readme_associated() {
    seed_registry 'HKCR\.txt' e2etxt
    seed_registry 'HKCR\e2etxt\shell\Open\Command' 'C:\e2e\rec.exe %1'
    assemble "${SETTINGS[@]}" FinishAction=3 "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    expect_started "run C:\\\\e2e\\\\rec.exe ${TEMP_WIN//\\/\\\\}\\\\e2e readme.txt patch=$UNPATCHED"
    # Opened, so it stays until the next start of Windows, which deletes it.
    expect_file "$TEMP_DIR/e2e readme.txt" "$P/readme"
    local pending
    pending=$(wine_ reg query "$SESSION" /v PendingFileRenameOperations) || true
    grep -qiF "$TEMP_WIN\\e2e readme.txt" <<<"$pending" \
        || fail "no pending deletion of the README"
}

case_finish_readme_unassociated() {
    assemble "${SETTINGS[@]}" FinishAction=3 "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_DONE\$"
    # Nothing opens it: deleted at once.
    expect_no_file "$TEMP_DIR/e2e readme.txt"
    expect_nothing_started
    expect_uninstall_entry
}

case_readme_entry_missing() {
    assemble "${SETTINGS[@]}" FinishAction=3 'FinishCommand=C:\e2e\rec.exe' DoneText= "${ENTRIES[@]/#+README=*/}"
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 0
T
    # Installed and active all the same, but not registered and not opened.
    expect_saver_file "$PATCHED" DATA1+DATA2
    expect_activated
    expect_no_uninstall_entry
    expect_nothing_started
}

# ---- cases: failures ---------------------------------------------------------------

case_damaged_file() {
    assemble "${SETTINGS[@]}" --no-archive
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="E2E Fish Saver" $BOX_DAMAGED
exit 0
T
    expect_nothing_installed
}

case_program_alone() {
    cp "$E2E_INSTALLER" "$C/e2e/setup.exe"
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="" $BOX_DAMAGED
exit 0
T
}

case_flipped_byte_in_data() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '!DATA1=2000'
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 0
T
    expect_nothing_installed
}

case_flipped_byte_in_player() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+PROJECTOR=*/+PROJECTOR=C:\\e2e\\payload\\projector}" '!PROJECTOR=100'
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 0
T
    expect_nothing_installed
}

case_saver_file_cannot_be_created() {
    mkdir "$WIN/$SAVER"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_FAIL\$"
    expect_no_file "$WIN/e2eextra.dat"
    expect_no_file "$WIN/e2eplay.exe"
    expect_not_activated
    expect_no_uninstall_entry
}

case_extra_file_cannot_be_written() {
    mkdir "$WIN/e2eextra.dat"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_FAIL\$"
    expect_nothing_installed
}

case_player_file_cannot_be_created() {
    mkdir "$WIN/e2eplay.exe"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    run ok
    expect_in_transcript "^$BOX_FAIL\$"
    expect_no_file "$WIN/$SAVER"
    expect_not_activated
}

case_helper_cannot_be_written() {
    mkdir "$WIN/e2ehelp.dll"
    assemble "${SETTINGS[@]}" FinishAction=1 'FinishCommand=C:\e2e\rec.exe' "${ENTRIES[@]}"
    run ok
    # The screensaver stays installed and active; DoneText, not FailText.
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_DONE
exit 0
T
    expect_saver_file "$PATCHED" DATA1+DATA2
    expect_activated
    expect_no_uninstall_entry
    expect_nothing_started
}

# ---- cases: signed installers -------------------------------------------------------

# sign_setup: gives C:\e2e\setup.exe an Authenticode signature as its
# author would: a certificate and key made here by openssl, then `saverpack
# sign` (osslsigncode itself where the native tool is not at hand); the
# signature must pass osslsigncode's own check.
sign_setup() {
    command -v osslsigncode >/dev/null && command -v openssl >/dev/null \
        || fail "osslsigncode and openssl are needed (scripts/setup.sh)"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj '/CN=e2e signer' \
        -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 || fail "openssl made no certificate"
    if [ -x "${E2E_TOOL:-}" ]; then
        "$E2E_TOOL" sign "$C/e2e/setup.exe" --cert "$work/cert.pem" --key "$work/key.pem" \
            >/dev/null || fail "saverpack sign failed"
    else
        osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" \
            -in "$C/e2e/setup.exe" -out "$work/signed.exe" >/dev/null || fail "osslsigncode sign failed"
        mv "$work/signed.exe" "$C/e2e/setup.exe"
    fi
    osslsigncode verify -CAfile "$work/cert.pem" -in "$C/e2e/setup.exe" >/dev/null \
        || fail "the signature does not verify"
}

# assemble_for_padding PAD ITEM...: assembles C:\e2e\setup.exe with the
# extra file grown until a signing tool puts PAD zero bytes before its
# 8-byte aligned table (the extra file is stored, so each byte of it is a
# byte of the installer file).
assemble_for_padding() {
    local pad=$1; shift
    assemble "$@"
    local size; size=$(stat -c %s "$C/e2e/setup.exe")
    head -c $(( ((8 - pad) % 8 - size % 8 + 8) % 8 )) /dev/zero | tr '\0' x >>"$P/extra"
    assemble "$@"
    size=$(stat -c %s "$C/e2e/setup.exe")
    [ $(( (8 - size % 8) % 8 )) = "$pad" ] || fail "setup.exe of $size bytes does not take $pad bytes of padding"
}

# The signed installer installs exactly as the unsigned one does: the same
# transcript and the same machine afterwards as case_direct_install.
signed_install() {  # PAD
    assemble_for_padding "$1" "${SETTINGS[@]}" ShowProgress=1 "${ENTRIES[@]}"
    local unsigned; unsigned=$(list 'C:\e2e\setup.exe')
    sign_setup
    [ "$(list 'C:\e2e\setup.exe')" = "$unsigned" ] || fail "the signed file's records differ"
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_DONE
exit 0
T
    expect_installed
    expect_no_file "$TEMP_DIR/e2e readme.txt"
    expect_nothing_started
}

case_signed_install() { signed_install 0; }
case_signed_install_padded() { signed_install 5; }

case_signed_with_progress_and_finish() {
    assemble "${SETTINGS[@]}" "ConfirmText=Install the fish?" ShowProgress=1 \
        "ProgressText=Installing fish..." FinishAction=1 'FinishCommand=C:\e2e\rec.exe signed' \
        "${ENTRIES[@]/#+DATA1=*/+DATA1=C:\\e2e\\payload\\big}"
    sign_setup
    run yes,ok
    expect_in_transcript '^box caption="E2E Fish Saver" text="Install the fish\?" buttons=yes,no icon=yes answer=yes$'
    expect_in_transcript '^dialog title="E2E Fish Saver" text="Installing fish..." range=0\.\.[0-9]+$'
    expect_in_transcript '^dialog closed$'
    expect_in_transcript "^$BOX_DONE\$"
    expect_started "run C:\\\\e2e\\\\rec.exe signed patch=$UNPATCHED"
    expect_activated
    expect_uninstall_entry
}

# A security directory that does not describe a table ending the file is
# no signature: the file reads as unsigned, and its end holds no directory.
case_signed_security_directory_damaged() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    sign_setup
    python3 - "$C/e2e/setup.exe" <<'PY' || fail "cannot damage the security directory"
import struct, sys
with open(sys.argv[1], "r+b") as f:
    data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    entry = pe + 24 + (112 if magic == 0x20B else 96) + 4 * 8
    f.seek(entry + 4)
    f.write(struct.pack("<I", 0))  # size 0
PY
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="E2E Fish Saver" $BOX_DAMAGED
exit 0
T
    expect_nothing_installed
}

# ---- cases: the display settings window -------------------------------------------

# start_display_properties TITLE: the stand-in display settings window,
# with a popup titled TITLE owned by it; waits until both exist.
start_display_properties() {
    "$E2E_WINE" "$E2E_DISPLAY" 'C:\e2e\display.log' "$1" 'C:\windows\'"$SAVER" </dev/null >/dev/null 2>&1 &
    DISPLAY_PID=$!
    HOST_MACHINE="[Window1]"$'\n'"Title=Display Properties"$'\n'"[Window2]"$'\n'"Title=$1"$'\n'"Owner=1"$'\n'
    for _ in $(seq 100); do
        grep -q ready "$C/e2e/display.log" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "the display settings window did not come up"
}
# expect_display_log LINES: waits for the window to end, then its log.
expect_display_log() {
    wait "$DISPLAY_PID" || fail "the display settings window did not quit"
    [ "$(tr -d '\r' <"$C/e2e/display.log")" = "$1" ] || fail "display settings log: $(cat "$C/e2e/display.log")"
}

case_display_properties_closed() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    start_display_properties "E2E Fish Saver"
    run ok
    # The screensaver's dialog was cancelled and the window quit before
    # the screensaver file was written.
    expect_display_log $'ready\ncancel\nquit saver=absent'
    expect_in_transcript "^$BOX_DONE\$"
    expect_installed
}

case_display_properties_without_saver_dialog() {
    # A popup of another title is not the screensaver's: only the quit.
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    start_display_properties "Another Saver"
    run ok
    expect_display_log $'ready\nquit saver=absent'
    expect_in_transcript "^$BOX_DONE\$"
    expect_installed
}

case_display_properties_and_saver_file_cannot_be_created() {
    # The one retry after the display settings window was closed fails too.
    mkdir "$WIN/$SAVER"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    start_display_properties "E2E Fish Saver"
    run ok
    expect_display_log $'ready\ncancel\nquit saver=present'
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 0
T
    expect_no_file "$WIN/e2eplay.exe"
    expect_not_activated
    expect_no_uninstall_entry
}

# ---- cases: mended faults ---------------------------------------------------------

case_short_saver_name() {
    SAVER=ab
    assemble "${SETTINGS[@]/#SaverFileName=*/SaverFileName=ab}" "${ENTRIES[@]}"
    run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="" text="Installed." buttons=ok icon=yes answer=ok
exit 0
T
    expect_file "$WIN/ab"
    expect_reg "$UNINSTALL\\ab" UninstallString 'C:\windows\ab /U'
}

case_progress_range_past_16_bits() {
    assemble "${SETTINGS[@]}" ShowProgress=1 "ProgressText=Installing fish..." ProgressTotal=67108864 \
        "${ENTRIES[@]/#+DATA1=*/+DATA1=C:\\e2e\\payload\\big}"
    run ok
    expect_in_transcript '^dialog title="E2E Fish Saver" text="Installing fish..." range=0..65536$'
    expect_in_transcript "^$BOX_DONE\$"
}

case_procedures_in_process() {
    # WinMain without its hidden window (a hook refuses it, then the class
    # is taken): it returns 0 at once. PumpMessages, AdvanceProgress and
    # ShowMessageOnce at their edges.
    echo "host comparison ($name): not run: no installer file runs here, only the Windows" \
        "build's procedures in-process (e2e_procedures_test); the host build has its own unit tests"
    "$E2E_WINE" "$E2E_PROCEDURES_TEST" </dev/null 2>/dev/null | tr -d '\r' >"$work/procedures.txt" || true
    cat "$work/procedures.txt"
    [ "$(tail -n 1 "$work/procedures.txt")" = "all passed" ] || fail "procedures in-process"
}

# After the case's own checks (which wait for the programs the installer
# started): the host started the same programs, with the same command
# lines (Wine hands a program its path quoted when it holds a space).
compare_started_on_host() {
    [ -f "$HOST/transcript.txt" ] || return 0
    local wine='' host
    [ ! -f "$C/e2e-record.log" ] || wine=$(tr -d '\r"' <"$C/e2e-record.log" | sed -n 's/^run \(.*\) patch=[0-9a-f]*$/\1/p' | sort)
    host=$(sed -n 's/^WinExec [^:]*: //p' "$HOST/transcript.txt" | tr -d '"' | sort)
    [ "$wine" = "$host" ] || fail "host: programs started differ: Wine's recorder saw '$wine', the host started '$host'"
    [ -z "$host" ] || echo "host comparison ($name): the same $(wc -l <<<"$host") program(s) started"
}

declare -F "case_$name" >/dev/null || { echo "no case $name" >&2; exit 2; }
"case_$name"
compare_started_on_host
echo "ok ($name on $E2E_ARCH)"
