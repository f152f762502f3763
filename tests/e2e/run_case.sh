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

CASE_PASSED=0
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    # The transcript, the logs and the host's sandbox stay for a look after
    # a failure; the prefix goes.
    rm -rf "$WINEPREFIX"
    [ "$CASE_PASSED" = 0 ] || rm -rf "$HOST"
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
TEMP_REL=users/$(basename "$(dirname "$TEMP_DIR")")/Temp

wine_() { "$E2E_WINE" "$@" </dev/null 2>/dev/null; }

fail() {
    echo "FAIL ($name): $*" >&2
    if [ -f "$work/transcript.txt" ]; then
        echo "--- transcript" >&2
        cat "$work/transcript.txt" >&2
    fi
    [ ! -d "$HOST" ] || echo "--- the host's sandbox stays in $HOST" >&2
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
# A start of Wine that fails is tried again, three times in all.
assemble() {
    local items=() item
    HOST_SETTINGS=()
    for item in "$@"; do
        [ -n "$item" ] && items+=("$item")
        case "$item" in [A-Za-z]*=*) HOST_SETTINGS+=("$item") ;; esac
    done
    HOST_ASSEMBLED=1
    cp "$E2E_INSTALLER" "$C/e2e/installer.exe"
    [ -z "${INSTALLER_CHANGE:-}" ] || "$INSTALLER_CHANGE" "$C/e2e/installer.exe"
    local attempt status
    for attempt in 1 2 3; do
        status=0
        "$E2E_WINE" "$E2E_ASSEMBLE" 'C:\e2e\installer.exe' 'C:\e2e\setup.exe' "${items[@]}" \
            </dev/null >"$work/assemble.txt" 2>&1 || status=$?
        [ "$status" != 0 ] || return 0
        # e2e_assemble names every failure of its own; without those words
        # the program never ran (a start of Wine that failed, as in drive).
        grep -q '^e2e_assemble: ' "$work/assemble.txt" \
            && fail "cannot assemble: $(grep '^e2e_assemble: ' "$work/assemble.txt")"
        echo "note ($name): e2e_assemble did not start (attempt $attempt, exit $status):" \
            "$(head -c 600 "$work/assemble.txt")" >&2
        sleep 1
    done
    fail "cannot assemble: e2e_assemble did not start in three attempts"
}

# When the driver saw the progress dialog: its bar is the one of version 6
# of the common controls (the only common controls the installer loaded
# are those of the side-by-side store, which the program's manifest asks
# for), and its text fits its field once its words wrap.
check_dialog_facts() {
    grep -q '^dialog title=' "$work/transcript.txt" || return 0
    tr -d '\r' <"$C/e2e/facts.txt" >"$work/facts.txt" 2>/dev/null || fail "the driver wrote no facts of the dialog"
    local controls height
    controls=$(sed -n 's/^common-controls //p' "$work/facts.txt" | head -n 1)
    case "${controls,,}" in
        *';'* | '' | none) fail "not one common controls library loaded: '$controls'" ;;
        *'\winsxs\'*common-controls*_6.0.*'\comctl32.dll') ;;
        *) fail "the progress bar is not from version 6 of the common controls: $controls" ;;
    esac
    height=$(sed -n 's/^text-height //p' "$work/facts.txt" | head -n 1)
    [[ "$height" =~ ^([0-9]+)\ of\ ([0-9]+)$ ]] || fail "no height of the dialog's text: '$height'"
    [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] \
        || fail "the dialog's text is cut: it needs ${BASH_REMATCH[1]} pixels, its field has ${BASH_REMATCH[2]}"
}

# drive ANSWERS [ARGUMENTS]: the driver runs C:\e2e\setup.exe with ARGUMENTS
# on its command line, answering its boxes with ANSWERS, and writes what
# it saw to C:\e2e\transcript.txt. A start of Wine can fail on a loaded
# machine before the driver runs (as a start of reg.exe can, see
# reg_query): then no transcript exists and the installer never started,
# so the start is tried again, three times in all a second apart. A driver
# that ran and failed fails the case at once, with its transcript and
# what Wine said.
drive() {
    local attempt status
    for attempt in 1 2 3; do
        rm -f "$C/e2e/transcript.txt"
        status=0
        "$E2E_WINE" "$E2E_DRIVER" 'C:\e2e\transcript.txt' "$1" 'C:\e2e\setup.exe' 60 ${2:+"$2"} \
            </dev/null 2>"$work/driver-error.txt" || status=$?
        [ "$status" != 0 ] || return 0
        if [ -f "$C/e2e/transcript.txt" ]; then
            tr -d '\r' <"$C/e2e/transcript.txt" >"$work/transcript.txt"
            echo "the driver failed (exit $status): $(head -c 600 "$work/driver-error.txt")" >&2
            return 1
        fi
        echo "note ($name): the driver did not start (attempt $attempt, exit $status):" \
            "$(head -c 600 "$work/driver-error.txt")" >&2
        sleep 1
    done
    return 1
}

# run ANSWERS [ARGUMENTS]: runs C:\e2e\setup.exe through the driver, with
# ARGUMENTS on its command line, then the same file on the host
# (compare_on_host). The installer must end with the exit status
# EXPECT_EXIT (0 unless the case sets it: 1 failed or damaged, 2 answered
# No, 3 a file in use replaced at the next start), on both.
run() {
    host_machine_from_prefix
    snapshot "$C" >"$work/before-wine.txt"
    E2E_FACTS='C:\e2e\facts.txt' drive "$1" "${2:-}" || fail "the driver did not see the installer end"
    tr -d '\r' <"$C/e2e/transcript.txt" >"$work/transcript.txt"
    check_dialog_facts
    [ "$(tail -n 1 "$work/transcript.txt")" = "exit ${EXPECT_EXIT:-0}" ] \
        || fail "the installer did not exit with ${EXPECT_EXIT:-0}"
    compare_on_host "$1" "${2:-}"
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
# REGEDIT4 sections the case seeds; the template prefix has the
# screensaver switched off, and so has the host's machine.
HOST_REGISTRY='[HKEY_CURRENT_USER\Control Panel\Desktop]'$'\r\n''"ScreenSaveActive"="0"'$'\r\n\r\n'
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
    local readme="$TEMP_DIR/e2e readme.txt" host_readme="$HOST/c/$TEMP_REL/e2e readme.txt"
    if [ -d "$readme" ]; then
        mkdir "$host_readme"
    elif [ -f "$readme" ]; then
        cp "$readme" "$host_readme"
    fi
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
    printf 'REGEDIT4\r\n\r\n%s' "$HOST_REGISTRY" >"$HOST/registry.reg"
    snapshot "$HOST/c" >"$work/before-host.txt"
    local status=0
    # shellcheck disable=SC2086 # the arguments are words
    (cd "$HOST/c/e2e" && HOSTWIN_SANDBOX=$HOST timeout 60 "$runner" ${2:-} </dev/null >"$HOST/output.txt" 2>&1) || status=$?
    [ "$status" = "${EXPECT_EXIT:-0}" ] \
        || fail "host: the host program exited with $status, not ${EXPECT_EXIT:-0} as under Wine: $(cat "$HOST/output.txt")"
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
# expect_boxes BOX...: the transcript's message boxes, all of them, in
# this order (none when no BOX is given): a box too many fails as much as
# one missing.
expect_boxes() {
    diff -u <([ $# = 0 ] || printf '%s\n' "$@") <(grep '^box ' "$work/transcript.txt" || true) >&2 \
        || fail "the message boxes differ"
}
expect_file() {
    [ -f "$1" ] || fail "missing file $1"
    if [ $# -gt 1 ]; then cmp -s "$1" "$2" || fail "$1 differs from $2"; fi
}
expect_no_file() { [ ! -e "$1" ] || fail "unexpected file $1"; }

# reg_query KEY VALUE: "TYPE DATA" as `wine reg query` shows the value, or
# nothing when the key or the value does not exist. reg.exe exits 1 both
# for a missing key or value and when it did not run (a broken prefix, a
# wineserver gone, a start that failed on a loaded machine); only its own
# words "Unable to find the specified registry key" (or "value") mean
# absent. A run without them is tried again, three times in all a second
# apart, since a start of reg.exe can fail on its own, and then the case
# fails instead of taking the answer for "absent".
reg_query() {
    local out status attempt
    for attempt in 1 2 3; do
        status=0
        out=$("$E2E_WINE" reg query "$1" /v "$2" </dev/null 2>"$work/reg-error.txt") || status=$?
        out=$(tr -d '\r' <<<"$out")
        if [ "$status" = 0 ]; then
            [ "$attempt" = 1 ] || echo "note ($name): reg.exe ran at attempt $attempt" >&2
            awk -v v="$2" 'tolower($1) == tolower(v) {
                sub(/^ *[^ ]+ +/, ""); type = $1; data = $0
                if (!sub(/^[^ ]+ +/, "", data)) data = ""
                print type " " data }' <<<"$out"
            return 0
        fi
        grep -q 'Unable to find the specified registry' <<<"$out" && return 0
        sleep 1
    done
    fail "wine reg query $1 /v $2 did not run (exit $status): $out $(cat "$work/reg-error.txt")"
}
reg_value() {  # KEY VALUE: the value's data, or nothing
    reg_query "$1" "$2" | sed 's/^[A-Z_]* //'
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

# The screensaver file with the default payloads: the program, then both
# data entries.
SAVER_ITEMS=("SAVER=$P/saver.exe" "DATA1=$P/data1" "DATA2=$P/data2")

# expect_saver_file PATCH ITEM...: the installed screensaver file is, every
# byte of it, the file that the independent archive writer of
# tests/reference builds from the payloads (e2e_expected_saver, in the
# native build): the ITEMs (NAME=FILE, @NEW=EXISTING) in order, the
# program first, its marker overwritten with the bytes PATCH ("-": not
# patched). Under Wine, and in the host's sandbox when the host ran the
# same file.
expect_saver_file() {
    local patch=$1; shift
    local builder=${E2E_NATIVE_BUILD:-}/e2e_expected_saver
    [ -x "$builder" ] || fail "no native build with e2e_expected_saver (E2E_NATIVE_BUILD) to build the expected screensaver file"
    local args=("$work/expected-saver")
    [ "$patch" = - ] || args+=("--patch=$patch")
    "$builder" "${args[@]}" "$@" || fail "cannot build the expected screensaver file"
    expect_file "$WIN/$SAVER"
    if ! cmp "$work/expected-saver" "$WIN/$SAVER" >&2; then
        echo "--- expected records:" >&2
        list "Z:${work//\//\\}\\expected-saver" >&2 || true
        echo "--- installed records:" >&2
        list 'C:\windows\'"$SAVER" >&2 || true
        fail "the installed screensaver file is not the one built from the payloads"
    fi
    if [ -f "$HOST/transcript.txt" ]; then
        [ -f "$HOST_WIN/$SAVER" ] || fail "host: no screensaver file"
        cmp "$work/expected-saver" "$HOST_WIN/$SAVER" >&2 \
            || fail "host: the installed screensaver file is not the one built from the payloads"
    fi
}

expect_activated() {
    local short
    short=$(wine_ "$E2E_ASSEMBLE" --short 'C:\windows\'"$SAVER" | tr -d '\r')
    grep -qixF "SCRNSAVE.EXE=$short" <(tr -d '\r' <"$WIN/system.ini") || fail "system.ini lacks SCRNSAVE.EXE=$short"
    expect_reg "$DESKTOP" ScreenSaveActive 1
    # Windows NT (as Wine is) reads it from the user's desktop settings.
    [ "$(reg_value "$DESKTOP" SCRNSAVE.EXE | tr '[:lower:]' '[:upper:]')" = "${short^^}" ] \
        || fail "the desktop's SCRNSAVE.EXE is not $short"
}
expect_not_activated() {
    ! grep -qi 'SCRNSAVE.EXE' "$WIN/system.ini" 2>/dev/null || fail "system.ini names a screensaver"
    expect_reg "$DESKTOP" ScreenSaveActive 0
    expect_reg "$DESKTOP" SCRNSAVE.EXE ''
}
expect_uninstall_entry() {
    expect_reg "$UNINSTALL\\$SAVER" DisplayName "${SAVER%.scr} ScreenSaver"
    # The path in quotes when it holds a space, as the e2e name does.
    local command="C:\\windows\\$SAVER /U"
    [[ "$SAVER" != *' '* ]] || command="\"C:\\windows\\$SAVER\" /U"
    expect_reg "$UNINSTALL\\$SAVER" UninstallString "$command"
    expect_reg "$UNINSTALL\\$SAVER" DisplayIcon "C:\\windows\\$SAVER"
    expect_reg "$UNINSTALL\\$SAVER" NoModify 0x1
    expect_reg "$UNINSTALL\\$SAVER" NoRepair 0x1
}
expect_no_uninstall_entry() {
    local name display
    name=$(reg_query "$UNINSTALL\\$SAVER" UninstallString)
    display=$(reg_query "$UNINSTALL\\$SAVER" DisplayName)
    [ -z "$name$display" ] || fail "an uninstall entry was written: $name $display"
}
# Everything of a full installation with the default payloads.
expect_installed() {
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
    expect_file "$WIN/e2eextra.dat" "$P/extra"
    expect_file "$WIN/e2eplay.exe" "$P/projector"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
    expect_activated
    expect_uninstall_entry
}
# No file of the installer's under a temporary name in the Windows and
# temporary directories.
expect_no_temporary_files() {
    local left
    left=$(find "$WIN" "$TEMP_DIR" -maxdepth 1 -name '*.~new' -o -maxdepth 1 -name '*.~old' 2>/dev/null)
    [ -z "$left" ] || fail "temporary files left: $left"
}
expect_nothing_installed() {
    expect_no_file "$WIN/$SAVER"
    expect_no_file "$WIN/e2eplay.exe"
    expect_no_file "$WIN/e2ehelp.dll"
    expect_not_activated
    expect_no_uninstall_entry
}
# The programs running in this case's prefix other than the wineserver
# and Wine's own services, one "PID command line" a line. Every Wine
# process of the prefix has its WINEPREFIX in its environment, and runs
# Wine's loader.
prefix_programs() {
    local environ pid command
    for environ in $(grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in */wine*) ;; *) continue ;; esac
        command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
        case "${command,,}" in
        '' | *wineserver* | *'\system32\services.exe'* | *'\system32\winedevice.exe'* | \
            *'\system32\plugplay.exe'* | *'\system32\explorer.exe'* | *'\system32\rpcss.exe'* | \
            *'\system32\svchost.exe'* | *'\system32\conhost.exe'*) continue ;;
        esac
        echo "$pid $command"
    done
}
# WinExec does not wait for the program it starts: the programs that the
# installer started (and any the case started) are waited for, up to 30
# seconds, before a case looks at what they did, or that nothing ran.
wait_for_started_programs() {
    local running
    for _ in $(seq 300); do
        running=$(prefix_programs)
        [ -n "$running" ] || return 0
        sleep 0.1
    done
    fail "programs still running in the prefix after 30 s: $running"
}
expect_nothing_started() {
    wait_for_started_programs
    [ ! -e "$C/e2e-record.log" ] || fail "a program was started: $(cat "$C/e2e-record.log")"
}
# expect_started LINE...: the recorder's log, once the started programs
# have ended, is these lines (extended regular expressions), one each, in
# this order: a program too many fails.
expect_started() {
    wait_for_started_programs
    local log expected
    log=$(tr -d '\r' <"$C/e2e-record.log" 2>/dev/null) || fail "no program was started; expected: $*"
    [ "$(wc -l <<<"$log")" = $# ] || fail "the recorder recorded $(wc -l <<<"$log") programs, not $#: $log"
    local i=0
    while IFS= read -r line; do
        i=$((i + 1))
        grep -qxE "${!i}" <<<"$line" || fail "the recorder's line $i is '$line', not /${!i}/"
    done <<<"$log"
}

BOX_DONE='box caption="E2E Fish Saver" text="Installed." buttons=ok icon=yes answer=ok'
BOX_FAIL='box caption="E2E Fish Saver" text="Install failed." buttons=ok icon=yes answer=ok'
BOX_QUESTION='box caption="E2E Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=yes'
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
    expect_boxes "$BOX_QUESTION" "$BOX_DONE"
    expect_in_transcript "^dialog title=\"E2E Fish Saver\" text=\"Installing fish...\" range=0..$total\$"
    expect_in_transcript '^dialog closed$'
    expect_saver_file "$PATCHED" "SAVER=$P/saver.exe" "DATA1=$P/big" "DATA2=$P/data2"
    expect_activated
    expect_uninstall_entry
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
    EXPECT_EXIT=2 run no
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="E2E Fish Saver" text="Install the fish?" buttons=yes,no icon=yes answer=no
exit 2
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
    expect_boxes "$BOX_DONE"
    expect_saver_file "$PATCHED" "SAVER=$P/saver.exe"
    expect_activated
}

case_second_data_entry_alias() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+DATA2=*/}" @DATA2=DATA1
    run ok
    expect_boxes "$BOX_DONE"
    expect_saver_file "$PATCHED" "SAVER=$P/saver.exe" "DATA1=$P/data1" @DATA2=DATA1
    # One copy of the data, two records for it.
    local expected=$(( $(stat -c %s "$P/saver.exe") + $(stat -c %s "$P/data1") + 3 * 40 ))
    [ "$(stat -c %s "$WIN/$SAVER")" = "$expected" ] || fail "the screensaver file holds the data twice"
}

case_patch_switch_set() {
    assemble "${SETTINGS[@]}" PatchSwitch=1 "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    expect_saver_file - "${SAVER_ITEMS[@]}"
    cmp -s <(head -c "$(stat -c %s "$P/saver.exe")" "$WIN/$SAVER") "$P/saver.exe" || fail "program bytes changed"
}

case_main_entry_without_marker() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+SAVER=*/+SAVER=C:\\e2e\\payload\\data2}"
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
T
    expect_nothing_installed
}

# ---- cases: the player file -------------------------------------------------------

case_player_with_stub() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '+STUB=C:\e2e\payload\stub' '+SWFTERM=C:\e2e\payload\swfterm'
    run ok
    expect_boxes "$BOX_DONE"
    expect_file "$WIN/e2eplay.exe"
    cat "$P/stub" "$P/projector" "$P/swfterm" >"$work/player"
    expect_file "$WIN/e2eplay.exe" "$work/player"
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
    expect_activated
}

case_player_without_swfterm() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '+STUB=C:\e2e\payload\stub'
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
T
    expect_nothing_installed
    # The extra file was written before the player file failed: it goes
    # with the rest.
    expect_no_file "$WIN/e2eextra.dat"
    expect_no_temporary_files
}

# ---- cases: the helper library ------------------------------------------------------

case_helper_older_installed() {
    cp "$P/helper1.dll" "$WIN/e2ehelp.dll"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
}

case_helper_current_installed() {
    cp "$P/helper2.dll" "$WIN/e2ehelp.dll"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+DLL=*/+DLL=C:\\e2e\\payload\\helper1.dll}"
    run ok
    expect_boxes "$BOX_DONE"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
    expect_uninstall_entry
}

# ---- cases: finishing actions ------------------------------------------------------

case_finish_command() {
    assemble "${SETTINGS[@]}" FinishAction=1 'FinishCommand=C:\e2e\rec.exe finish one' "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    expect_started "run C:\\\\e2e\\\\rec.exe finish one patch=$UNPATCHED"
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
}

case_finish_start_saver() {
    assemble "${SETTINGS[@]}" FinishAction=2 "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    # The installed program runs with its patched record. (Wine hands the
    # program its command line with the program's path quoted.)
    expect_started "run \"?C:\\\\windows\\\\$SAVER\"? /s patch=$PATCHED"
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
}

case_finish_readme_associated() {
    seed_registry 'HKCR\.txt' e2etxt
    seed_registry 'HKCR\e2etxt\shell\Open\Command' 'C:\e2e\rec.exe %1'
    assemble "${SETTINGS[@]}" FinishAction=3 "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    expect_started "run C:\\\\e2e\\\\rec.exe ${TEMP_WIN//\\/\\\\}\\\\e2e readme.txt patch=$UNPATCHED"
    # Opened, so it stays until the next start of Windows, which deletes it.
    expect_file "$TEMP_DIR/e2e readme.txt" "$P/readme"
    local pending
    pending=$(reg_value "$SESSION" PendingFileRenameOperations)
    grep -qiF "$TEMP_WIN\\e2e readme.txt" <<<"$pending" \
        || fail "no pending deletion of the README: '$pending'"
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
}

# A started program that writes its log late (the recorder waits 8 s
# first) is still seen: the checks wait until the started programs have
# ended, so "nothing was started" cannot pass while one is on its way.
case_late_program_is_waited_for() {
    assemble "${SETTINGS[@]}" FinishAction=1 'FinishCommand=C:\e2e\rec.exe late' "${ENTRIES[@]}"
    E2E_RECORDER_DELAY_MS=8000 run ok
    expect_boxes "$BOX_DONE"
    [ -e "$C/e2e-record.log" ] || echo "the recorder had not written its log when the run ended"
    if (expect_nothing_started) 2>"$work/nothing-started.txt"; then
        fail "expect_nothing_started passed although the installer started a program"
    fi
    expect_started "run C:\\\\e2e\\\\rec.exe late patch=$UNPATCHED"
}

case_finish_readme_unassociated() {
    assemble "${SETTINGS[@]}" FinishAction=3 "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    # Nothing opens it: deleted at once.
    expect_no_file "$TEMP_DIR/e2e readme.txt"
    expect_nothing_started
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
    expect_uninstall_entry
}

case_readme_entry_missing() {
    assemble "${SETTINGS[@]}" FinishAction=3 'FinishCommand=C:\e2e\rec.exe' DoneText= "${ENTRIES[@]/#+README=*/}"
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
T
    # The README is one of the installation's files: without it nothing
    # is installed, and nothing opened.
    expect_nothing_installed
    expect_no_file "$WIN/e2eextra.dat"
    expect_no_temporary_files
    expect_nothing_started
}

# ---- cases: failures ---------------------------------------------------------------

case_damaged_file() {
    assemble "${SETTINGS[@]}" --no-archive
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="E2E Fish Saver" $BOX_DAMAGED
exit 1
T
    expect_nothing_installed
}

case_program_alone() {
    cp "$E2E_INSTALLER" "$C/e2e/setup.exe"
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="" $BOX_DAMAGED
exit 1
T
}

case_flipped_byte_in_data() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '!DATA1=2000'
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
T
    expect_nothing_installed
}

case_flipped_byte_in_player() {
    assemble "${SETTINGS[@]}" "${ENTRIES[@]/#+PROJECTOR=*/+PROJECTOR=C:\\e2e\\payload\\projector}" '!PROJECTOR=100'
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
T
    expect_nothing_installed
}

case_saver_file_cannot_be_created() {
    mkdir "$WIN/$SAVER"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    EXPECT_EXIT=1 run ok
    expect_boxes "$BOX_FAIL"
    expect_no_file "$WIN/e2eextra.dat"
    expect_no_file "$WIN/e2eplay.exe"
    expect_not_activated
    expect_no_uninstall_entry
}

case_extra_file_cannot_be_written() {
    mkdir "$WIN/e2eextra.dat"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    EXPECT_EXIT=1 run ok
    expect_boxes "$BOX_FAIL"
    expect_nothing_installed
}

case_player_file_cannot_be_created() {
    mkdir "$WIN/e2eplay.exe"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    EXPECT_EXIT=1 run ok
    expect_boxes "$BOX_FAIL"
    expect_no_file "$WIN/$SAVER"
    expect_not_activated
}

case_helper_cannot_be_written() {
    mkdir "$WIN/e2ehelp.dll"
    assemble "${SETTINGS[@]}" FinishAction=1 'FinishCommand=C:\e2e\rec.exe' "${ENTRIES[@]}"
    EXPECT_EXIT=1 run ok
    # The helper library is one of the installation's files: without it
    # nothing is installed.
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
T
    expect_no_file "$WIN/$SAVER"
    expect_no_file "$WIN/e2eplay.exe"
    expect_no_file "$WIN/e2eextra.dat"
    [ -d "$WIN/e2ehelp.dll" ] || fail "the folder in the way is gone"
    expect_not_activated
    expect_no_uninstall_entry
    expect_no_temporary_files
    expect_nothing_started
}

# ---- cases: the installation as one transaction ----------------------------

# seed_older_copies: older copies of the installer's files, as an older
# version left them (the helper library of version 1, so it is replaced).
seed_older_copies() {
    mkdir -p "$work/older"
    printf 'an older screensaver\r\n' >"$work/older/$SAVER"
    printf 'an older extra file\r\n' >"$work/older/e2eextra.dat"
    printf 'an older player\r\n' >"$work/older/e2eplay.exe"
    cp "$P/helper1.dll" "$work/older/e2ehelp.dll"
    printf 'an older README\r\n' >"$work/older/e2e readme.txt"
    cp "$work/older/$SAVER" "$work/older/e2eextra.dat" "$work/older/e2eplay.exe" "$work/older/e2ehelp.dll" "$WIN/"
    cp "$work/older/e2e readme.txt" "$TEMP_DIR/"
}
# expect_older_copies [NAME]: every older copy as it was, byte for byte,
# but NAME (a folder stands there).
expect_older_copies() {
    local file
    for file in "$SAVER" e2eextra.dat e2eplay.exe e2ehelp.dll; do
        [ "$file" = "${1:-}" ] || expect_file "$WIN/$file" "$work/older/$file"
    done
    [ "e2e readme.txt" = "${1:-}" ] || expect_file "$TEMP_DIR/e2e readme.txt" "$work/older/e2e readme.txt"
}

# A file that cannot take its place (a folder of its name is in the way),
# over older copies of the others: FailText, exit status 1, every older
# copy as it was, no temporary file, no new name.
file_in_the_way() {  # NAME (in the Windows directory, or the README)
    seed_older_copies
    if [ "$1" = "e2e readme.txt" ]; then
        rm "$TEMP_DIR/$1"
        mkdir "$TEMP_DIR/$1"
    else
        rm "$WIN/$1"
        mkdir "$WIN/$1"
    fi
    assemble "${SETTINGS[@]}" FinishAction=3 "${ENTRIES[@]}"
    EXPECT_EXIT=1 run ok
    expect_boxes "$BOX_FAIL"
    expect_older_copies "$1"
    expect_no_temporary_files
    expect_not_activated
    expect_no_uninstall_entry
    expect_nothing_started
}
case_upgrade_saver_file_in_the_way() { file_in_the_way "$SAVER"; }
case_upgrade_extra_file_in_the_way() { file_in_the_way e2eextra.dat; }
case_upgrade_player_file_in_the_way() { file_in_the_way e2eplay.exe; }
case_upgrade_helper_in_the_way() { file_in_the_way e2ehelp.dll; }
case_upgrade_readme_in_the_way() { file_in_the_way "e2e readme.txt"; }

# The uninstall key may be read but not written (its access list says
# so; on the host the same refusal is planned): FailText, exit status 1,
# every older copy as it was, and no entry.
case_upgrade_uninstall_entry_refused() {
    seed_older_copies
    wine_ "$E2E_ASSEMBLE" --read-only-key "${UNINSTALL#HKLM\\}\\$SAVER" || fail "cannot make the key read-only"
    HOST_MACHINE=$'[Faults]\nRegCreateKeyExA=1\n'
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    EXPECT_EXIT=1 run ok
    expect_boxes "$BOX_FAIL"
    expect_older_copies
    expect_no_temporary_files
    expect_not_activated
    expect_no_uninstall_entry
}

# A damaged entry over older copies: nothing of them changes.
case_upgrade_damaged_data() {
    seed_older_copies
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}" '!DATA1=2000'
    EXPECT_EXIT=1 run ok
    expect_boxes "$BOX_FAIL"
    expect_older_copies
    expect_no_temporary_files
    expect_not_activated
}

# Over older copies, all goes through: the new files in place, the older
# ones gone.
case_upgrade() {
    seed_older_copies
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    run ok
    expect_boxes "$BOX_DONE"
    expect_installed
    expect_no_temporary_files
}

# The older screensaver is in use (held open, as a running screensaver
# holds its file): it is replaced at the next start of Windows, the rest
# at once. DoneText, exit status 3.
case_upgrade_saver_in_use() {
    seed_older_copies
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    HOST_MACHINE=$'[Faults]\nMoveFileExA=1:32\n'
    E2E_HOLD_FILE='C:\windows\'"$SAVER" EXPECT_EXIT=3 run ok
    expect_boxes "$BOX_DONE"
    expect_file "$WIN/$SAVER" "$work/older/$SAVER"
    expect_file "$WIN/e2eextra.dat" "$P/extra"
    expect_file "$WIN/e2eplay.exe" "$P/projector"
    expect_file "$WIN/e2ehelp.dll" "$P/helper2.dll"
    expect_activated
    expect_uninstall_entry
    local pending
    pending=$(reg_value "$SESSION" PendingFileRenameOperations)
    grep -qiF 'C:\windows\'"$SAVER"'.~new\0!\??\C:\windows\'"$SAVER" <<<"$pending" \
        || fail "no rename of the new screensaver file at the next start: '$pending'"
    # What the rename will put in place is the new screensaver file.
    SAVER="$SAVER.~new" expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
}

# A disk that fills up: every file the installer writes can grow to LIMIT
# KB and no further. The process's file size limit does it, with its
# signal ignored, so that a write past the limit fails as a write to a
# full disk does (the installer sees no difference). Over older copies of
# every file, at points inside the screensaver file (its program, its
# data, where the patch record goes) and, with a screensaver file smaller
# than the helper library, inside the library: each run ends in FailText
# (none when silent) and exit status 1, with every older copy as it was,
# byte for byte, no temporary file, no new name, no uninstall entry, and
# the screensaver switch as it was. (The host's fault sweep fills its disk
# at every write of every file, tests/hostrun/run_cases.sh.)
disk_full_run() {  # LIMIT_KB ANSWERS [ARGUMENTS]
    (
        trap '' XFSZ
        ulimit -f "$1"
        drive "$2" "${3:-}"
    ) || fail "the driver did not see the installer end (limit $1 KB)"
    tr -d '\r' <"$C/e2e/transcript.txt" >"$work/transcript.txt"
    [ "$(tail -n 1 "$work/transcript.txt")" = "exit 1" ] || fail "limit $1 KB: the installer did not exit with 1"
    if [ -n "${3:-}" ]; then expect_boxes; else expect_boxes "$BOX_FAIL"; fi
    diff -u "$work/before.txt" <(snapshot "$C") >&2 || fail "limit $1 KB: the machine changed"
    expect_older_copies
    expect_no_temporary_files
    expect_no_uninstall_entry
    expect_not_activated
}
case_disk_full_at_many_points() {
    seed_older_copies
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    snapshot "$C" >"$work/before.txt"
    local limit
    for limit in 1 100 250 300; do
        disk_full_run "$limit" ok
    done
    disk_full_run 100 - /S
    # The screensaver file small (a few KB, unpatched, no data entries),
    # the helper library the largest file: the disk fills inside the
    # library, the last file written in the Windows directory.
    assemble "${SETTINGS[@]}" PatchSwitch=1 '+SAVER=C:\e2e\payload\projector' \
        '+EXTRA=C:\e2e\payload\extra:stored' '+PROJECTOR=C:\e2e\payload\projector:xor=0x5a' \
        '+DLL=C:\e2e\payload\helper2.dll' '+README=C:\e2e\payload\readme'
    snapshot "$C" >"$work/before.txt"
    for limit in 8 40 70; do
        disk_full_run "$limit" ok
    done
    echo "host comparison ($name): not run: the host's fault sweep fills its disk at every write"
}

# ---- cases: silent installations ----------------------------------------------

case_silent_switch() {
    assemble "${SETTINGS[@]}" "ConfirmText=Install the fish?" ShowProgress=1 "ProgressText=Installing fish..." \
        FinishAction=1 'FinishCommand=C:\e2e\rec.exe' "${ENTRIES[@]}"
    run - /s
    expect_transcript <<T
start C:\\e2e\\setup.exe
exit 0
T
    expect_installed
    expect_nothing_started
}

case_silent_switch_failure() {
    seed_older_copies
    rm "$WIN/e2eplay.exe"
    mkdir "$WIN/e2eplay.exe"
    assemble "${SETTINGS[@]}" "ConfirmText=Install the fish?" "${ENTRIES[@]}"
    EXPECT_EXIT=1 run - /S
    expect_transcript <<T
start C:\\e2e\\setup.exe
exit 1
T
    expect_older_copies e2eplay.exe
    expect_no_temporary_files
    expect_not_activated
}

# ---- cases: the progress dialog that cannot be made --------------------------

# without_manifest PROGRAM: the program's manifest hidden (its resource
# type 24 renumbered 25, which no loader reads), as a Windows that reads no
# manifest (Windows 9x, NT 4) sees the program.
without_manifest() {
    python3 - "$1" <<'PY' || fail "cannot hide the program's manifest"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
optional = pe + 24
wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
rva = struct.unpack_from("<I", data, optional + (112 if wide else 96) + 16)[0]
for i in range(sections):
    _, _, start, raw_size, raw = struct.unpack_from("<8sIIII", data, optional + optional_size + 40 * i)
    if start <= rva < start + raw_size:
        root = raw + rva - start
names, ids = struct.unpack_from("<HH", data, root + 12)
entries = [root + 16 + 8 * i for i in range(names + ids)]
manifest = [e for e in entries if struct.unpack_from("<I", data, e)[0] == 24]
assert manifest and all(struct.unpack_from("<I", data, e)[0] != 25 for e in entries)
struct.pack_into("<I", data, manifest[0], 25)
open(sys.argv[1], "wb").write(data)
PY
}
# No common controls library: the program's manifest, which asks for
# version 6 of them, would keep it from starting at all, so it is hidden,
# as on a Windows that reads none and may lack the library (both sides run
# this program).
case_progress_without_common_controls() {
    INSTALLER_CHANGE=without_manifest assemble "${SETTINGS[@]}" "ConfirmText=Install the fish?" ShowProgress=1 \
        "ProgressText=Installing fish..." "${ENTRIES[@]}"
    HOST_MACHINE=$'[Libraries]\nCOMCTL32.DLL=missing\n'
    WINEDLLOVERRIDES=comctl32=d run yes,ok
    expect_boxes "$BOX_QUESTION" "$BOX_DONE"
    expect_installed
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
    expect_boxes "$BOX_QUESTION" "$BOX_DONE"
    expect_in_transcript '^dialog title="E2E Fish Saver" text="Installing fish..." range=0\.\.[0-9]+$'
    expect_in_transcript '^dialog closed$'
    expect_started "run C:\\\\e2e\\\\rec.exe signed patch=$UNPATCHED"
    expect_saver_file "$PATCHED" "SAVER=$P/saver.exe" "DATA1=$P/big" "DATA2=$P/data2"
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
    EXPECT_EXIT=1 run ok
    expect_transcript <<T
start C:\\e2e\\setup.exe
box caption="E2E Fish Saver" $BOX_DAMAGED
exit 1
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
    expect_boxes "$BOX_DONE"
    expect_installed
}

case_display_properties_closed_from_progress_dialog() {
    # The progress dialog bears the screensaver's title too: the one
    # cancelled is the display settings window's own.
    assemble "${SETTINGS[@]}" ShowProgress=1 "ProgressText=Installing fish..." "${ENTRIES[@]}"
    start_display_properties "E2E Fish Saver"
    run ok
    expect_display_log $'ready\ncancel\nquit saver=absent'
    expect_boxes "$BOX_DONE"
    expect_installed
}

case_display_properties_without_saver_dialog() {
    # A popup of another title is not the screensaver's: only the quit.
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    start_display_properties "Another Saver"
    run ok
    expect_display_log $'ready\nquit saver=absent'
    expect_boxes "$BOX_DONE"
    expect_installed
}

case_display_properties_and_saver_file_cannot_be_created() {
    # A folder where the screensaver file goes: the file is written under
    # its new name, but cannot take its place.
    mkdir "$WIN/$SAVER"
    assemble "${SETTINGS[@]}" "${ENTRIES[@]}"
    start_display_properties "E2E Fish Saver"
    EXPECT_EXIT=1 run ok
    expect_display_log $'ready\ncancel\nquit saver=present'
    expect_transcript <<T
start C:\\e2e\\setup.exe
$BOX_FAIL
exit 1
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
    expect_saver_file "$PATCHED" "${SAVER_ITEMS[@]}"
    expect_reg "$UNINSTALL\\ab" UninstallString 'C:\windows\ab /U'
}

# The longest progress text the field holds (127 characters) fits the
# dialog once its words wrap: nothing of it is cut (check_dialog_facts).
case_longest_progress_text() {
    local text='Installing the E2E Fish Saver: the fish and their bubbles and the sea weed and the player that shows them in the Windows folder'
    [ "${#text}" = 127 ] || fail "the text is ${#text} characters"
    assemble "${SETTINGS[@]}" ShowProgress=1 "ProgressText=$text" ProgressTotal=$(( $(stat -c %s "$P/big") + 60000 )) \
        "${ENTRIES[@]/#+DATA1=*/+DATA1=C:\\e2e\\payload\\big}"
    run ok
    expect_in_transcript "^dialog title=\"E2E Fish Saver\" text=\"$text\" range="
    expect_boxes "$BOX_DONE"
}

case_progress_range_past_16_bits() {
    assemble "${SETTINGS[@]}" ShowProgress=1 "ProgressText=Installing fish..." ProgressTotal=67108864 \
        "${ENTRIES[@]/#+DATA1=*/+DATA1=C:\\e2e\\payload\\big}"
    run ok
    expect_in_transcript '^dialog title="E2E Fish Saver" text="Installing fish..." range=0..65536$'
    expect_boxes "$BOX_DONE"
    expect_saver_file "$PATCHED" "SAVER=$P/saver.exe" "DATA1=$P/big" "DATA2=$P/data2"
}

case_procedures_in_process() {
    # WinMain without its hidden window (a hook refuses it, then the class
    # is taken): it returns 1 at once. PumpMessages, AdvanceProgress and
    # ShowMessageOnce at their edges.
    echo "host comparison ($name): not run: no installer file runs here, only the Windows" \
        "build's procedures in-process (e2e_procedures_test); the host build has its own unit tests"
    "$E2E_WINE" "$E2E_PROCEDURES_TEST" </dev/null 2>/dev/null | tr -d '\r' >"$work/procedures.txt" || true
    cat "$work/procedures.txt"
    [ "$(tail -n 1 "$work/procedures.txt")" = "all passed" ] || fail "procedures in-process"
}

# snapshot ROOT: the files of the Windows and temporary directories under
# the drive ROOT (the prefix's drive_c, the sandbox's c), one "path size
# time" a line, the path relative to ROOT.
snapshot() {
    (cd "$1" && find windows "$TEMP_REL" -type f -printf '%p\t%s\t%T@\n' 2>/dev/null | sort) || true
}
# changed_files ROOT BEFORE: what changed since the snapshot BEFORE, one
# "lower-case path<TAB>path<TAB>what" a line, what being "written" (made or
# changed) or "deleted", in the order of the lower-case paths: Windows
# compares names without regard to case.
changed_files() {
    snapshot "$1" | awk -F '\t' -v OFS='\t' '
        FILENAME == ARGV[1] { before[$1] = $2 " " $3; next }
        { now[$1] = 1; if (!($1 in before) || before[$1] != $2 " " $3) print tolower($1), $1, "written" }
        END { for (f in before) if (!(f in now)) print tolower(f), f, "deleted" }' "$2" - | sort
}

# system.ini's SCRNSAVE.EXE line under [boot] in the file $1, without CR.
boot_saver_line() {
    [ -f "$1" ] || return 0
    tr -d '\r' <"$1" | awk 'tolower($0) ~ /^\[/ { boot = tolower($0) == "[boot]"; next }
                           boot && tolower($0) ~ /^scrnsave\.exe=/'
}

# After the case's checks: what the installer did to the machine is the
# same on the host as under Wine.
# - The files it made, changed or deleted in the Windows and temporary
#   directories (since the run began): the same names, compared without
#   regard to case, and the same bytes, all but system.ini.
# - system.ini's SCRNSAVE.EXE line under [boot], there on both or on
#   neither. Its value is the screensaver's short path, and the short
#   names differ by design (Wine hashes them, MY_F~0R2.SCR; the host
#   counts, MYFISH~1.SCR): each side's value must be its own system's
#   short path of the installed file, and the folders must agree. The
#   rest of Wine's system.ini is Wine's own.
# - ScreenSaveActive, the uninstall entry's DisplayName and
#   UninstallString, and the pending renames: the same types and data
#   (the renames' paths without regard to case).
compare_machine_on_host() {
    [ -f "$HOST/transcript.txt" ] || return 0
    local wine host
    wine=$(changed_files "$C" "$work/before-wine.txt")
    host=$(changed_files "$HOST/c" "$work/before-host.txt")
    diff -u <(cut -f1,3 <<<"$wine") <(cut -f1,3 <<<"$host") >&2 \
        || fail "host: the files made, changed or deleted differ from Wine's"
    local lower wpath what hpath checked=0
    while IFS=$'\t' read -r lower wpath what; do
        [ -n "$lower" ] && [ "$what" = written ] || continue
        [ "$lower" != windows/system.ini ] || continue
        hpath=$(awk -F '\t' -v f="$lower" '$1 == f { print $2 }' <<<"$host")
        cmp "$C/$wpath" "$HOST/c/$hpath" >&2 || fail "host: $hpath is not the file Wine's run wrote"
        checked=$((checked + 1))
    done <<<"$wine"

    local wline hline
    wline=$(boot_saver_line "$WIN/system.ini")
    hline=$(boot_saver_line "$HOST_WIN/system.ini")
    if [ -n "$wline$hline" ]; then
        [ -n "$wline" ] && [ -n "$hline" ] || fail "host: system.ini's SCRNSAVE.EXE line: Wine '$wline', host '$hline'"
        local wshort hshort
        wshort=$(wine_ "$E2E_ASSEMBLE" --short 'C:\windows\'"$SAVER" | tr -d '\r') || fail "no short path of the screensaver under Wine"
        hshort=$(HOSTWIN_SANDBOX=$HOST "$E2E_NATIVE_BUILD/host_assemble" --short 'C:\windows\'"$SAVER") \
            || fail "no short path of the screensaver on the host"
        [ "${wline,,}" = "scrnsave.exe=${wshort,,}" ] || fail "Wine's system.ini names '$wline', not its short path $wshort"
        [ "${hline,,}" = "scrnsave.exe=${hshort,,}" ] || fail "host: system.ini names '$hline', not its short path $hshort"
        [ "${wshort%\\*}" = "${hshort%\\*}" ] || fail "host: the screensaver's folder in system.ini: Wine $wshort, host $hshort"
    fi
    # The desktop's SCRNSAVE.EXE names what system.ini names, on each side
    # (each machine makes its own short names).
    local wdesk hdesk
    wdesk=$(reg_value "$DESKTOP" SCRNSAVE.EXE)
    hdesk=$(python3 "$root/tests/e2e/regedit4_value.py" "$HOST/registry.reg" "$DESKTOP" SCRNSAVE.EXE | sed 's/^[A-Z_]* //') || true
    [ "scrnsave.exe=${wdesk,,}" = "${wline,,}" ] || [ -z "$wdesk$wline" ] \
        || fail "Wine's desktop SCRNSAVE.EXE '$wdesk' is not system.ini's '$wline'"
    [ "scrnsave.exe=${hdesk,,}" = "${hline,,}" ] || [ -z "$hdesk$hline" ] \
        || fail "host: the desktop's SCRNSAVE.EXE '$hdesk' is not system.ini's '$hline'"

    local key value w h
    for key in "$DESKTOP|ScreenSaveActive" "$UNINSTALL\\$SAVER|DisplayName" \
        "$UNINSTALL\\$SAVER|UninstallString" "$UNINSTALL\\$SAVER|DisplayIcon" "$UNINSTALL\\$SAVER|NoModify" \
        "$SESSION|PendingFileRenameOperations"; do
        value=${key#*|}
        key=${key%|*}
        w=$(reg_query "$key" "$value")
        local status=0
        h=$(python3 "$root/tests/e2e/regedit4_value.py" "$HOST/registry.reg" "$key" "$value") || status=$?
        [ "$status" -le 1 ] || fail "host: cannot read the sandbox's registry"
        [ "$value" != PendingFileRenameOperations ] || { w=${w,,}; h=${h,,}; }
        [ "$w" = "$h" ] || fail "host: $key\\$value: Wine '$w', host '$h'"
    done
    echo "host comparison ($name): $(grep -c . <<<"$wine" || true) files made, changed or deleted alike" \
        "($checked compared byte for byte), the same SCRNSAVE.EXE line, screensaver switch, uninstall entry and pending renames"
}

# After the case's own checks (which wait for the programs the installer
# started): the host started the same programs, with the same command
# lines (Wine hands a program its path quoted when it holds a space).
compare_started_on_host() {
    [ -f "$HOST/transcript.txt" ] || return 0
    wait_for_started_programs
    local wine='' host
    [ ! -f "$C/e2e-record.log" ] || wine=$(tr -d '\r"' <"$C/e2e-record.log" | sed -n 's/^run \(.*\) patch=[0-9a-f]*$/\1/p' | sort)
    host=$(sed -n 's/^WinExec [^:]*: //p' "$HOST/transcript.txt" | tr -d '"' | sort)
    [ "$wine" = "$host" ] || fail "host: programs started differ: Wine's recorder saw '$wine', the host started '$host'"
    [ -z "$host" ] || echo "host comparison ($name): the same $(wc -l <<<"$host") program(s) started"
}

declare -F "case_$name" >/dev/null || { echo "no case $name" >&2; exit 2; }
"case_$name"
compare_started_on_host
compare_machine_on_host
CASE_PASSED=1
echo "ok ($name on $E2E_ARCH)"
