#!/bin/bash
# The same installation on the host and under Wine: what a person sees
# must agree.
#
#   compare_with_wine.sh NATIVE_BUILD CASE
#
# Runs in the Windows build's end-to-end set-up (E2E_* as CTest gives them
# to tests/e2e/run_case.sh). The installer file is assembled twice from
# the same payloads and settings: from this build's installer.exe, run
# under Wine by the end-to-end driver, and from the host build's
# installer (NATIVE_BUILD/installer, assembled by NATIVE_BUILD/host_assemble),
# run in a sandbox. The message boxes and, when the driver saw it, the
# progress dialog's lines of the two transcripts must be the same, and
# every position at which the driver saw the bar must be one the host's
# bar took (the driver samples the bar; the host records every move).
# Both runs must end with the case's exit status.
#
# Cases: progress (question, dialog, DoneText), no (the question answered
# No), failure (a main entry without a patch marker: FailText).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
native=$(realpath "$1")
name=$2
eval "$("$root/scripts/e2e-prefix" env "$E2E_ARCH")"
work=$E2E_WORK/$E2E_ARCH-compare-$name
export WINEPREFIX=$work/prefix
C=$WINEPREFIX/drive_c
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
rm -rf "$work"
mkdir -p "$work"
"$root/scripts/e2e-prefix" copy "$E2E_TEMPLATE" "$WINEPREFIX"
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1

P=$C/e2e/payload
mkdir -p "$P"
{ seq 1 4000 | sed 's/^/program /'; printf '1ULG2ULG'; printf '%020d' 0; } >"$P/saver"
seq 1 60000 | awk '{print $1 * 7919 % 100003, "progress data", $1}' >"$P/big"
printf 'extra file\r\n' >"$P/extra"
seq 1 500 | sed 's/^/player /' >"$P/projector"
SETTINGS=(
    "SaverFileName=Cmp Saver.scr" ProjectorFileName=cplay.exe ExtraFileName=cextra.dat
    HelperDllName=chelp.dll MainEntryName=SAVER DataEntryName=DATA1 ExtraEntryName=EXTRA
    "DoneText=All done." "FailText=It failed." "ConfirmText=Install it?"
    ShowProgress=1 "ProgressText=Copying..." ProgressTotal=1500000
)
saver=saver
answers=yes,ok
status=0  # the exit status both runs must end with
case "$name" in
progress) ;;
no) answers=no status=2 ;;
failure) saver=extra status=1 ;;
*) echo "unknown case $name" >&2; exit 2 ;;
esac
items() {  # the entries, from the payload folder named in Windows form
    echo "+SAVER=$1\\$saver"; echo "+DATA1=$1\\big"; echo "+EXTRA=$1\\extra"; echo "+PROJECTOR=$1\\projector"
}
mapfile -t wine_items < <(items 'C:\e2e\payload')
PW='Z:'${P//\//\\}
mapfile -t host_items < <(items "$PW")

cp "$E2E_INSTALLER" "$C/e2e/installer.exe"
"$E2E_WINE" "$E2E_ASSEMBLE" 'C:\e2e\installer.exe' 'C:\e2e\setup.exe' "${SETTINGS[@]}" "${wine_items[@]}" \
    </dev/null >/dev/null 2>&1
"$E2E_WINE" "$E2E_DRIVER" 'C:\e2e\transcript.txt' "$answers" 'C:\e2e\setup.exe' 60 </dev/null >/dev/null 2>&1
tr -d '\r' <"$C/e2e/transcript.txt" >"$work/wine.txt"

sandbox=$work/sandbox
mkdir -p "$sandbox/c/WINDOWS/TEMP"
HOSTWIN_SANDBOX=$work/assemble "$native/host_assemble" "$native/installer" "$sandbox/setup" "${SETTINGS[@]}" "${host_items[@]}"
chmod +x "$sandbox/setup"
printf '[Machine]\nAnswers=%s\n' "$answers" >"$sandbox/machine.ini"
host_status=0
HOSTWIN_SANDBOX=$sandbox "$sandbox/setup" </dev/null || host_status=$?
cp "$sandbox/transcript.txt" "$work/host.txt"

# The driver looks for windows every few milliseconds: a dialog that a
# failure closes at once can come and go unseen. Boxes must match line
# for line; the dialog's lines must match when the driver saw the dialog.
shown() { grep -E "^($2)" "$1" || true; }
if ! diff -u <(shown "$work/wine.txt" box) <(shown "$work/host.txt" box); then
    echo "FAIL ($name): the host's message boxes differ from Wine's" >&2
    exit 1
fi
if [ -n "$(shown "$work/wine.txt" dialog)" ] &&
    ! diff -u <(shown "$work/wine.txt" 'box|dialog') <(shown "$work/host.txt" 'box|dialog'); then
    echo "FAIL ($name): the host's dialog differs from Wine's" >&2
    exit 1
fi
missing=$(comm -23 <(sed -n 's/^progress //p' "$work/wine.txt" | sort -u) \
                   <(sed -n 's/^progress //p' "$work/host.txt" | sort -u))
if [ -n "$missing" ]; then
    echo "FAIL ($name): bar positions seen under Wine that the host's bar never took: $missing" >&2
    exit 1
fi
grep -qx "exit $status" "$work/wine.txt" || { echo "FAIL ($name): Wine's run did not exit with $status" >&2; exit 1; }
[ "$host_status" = "$status" ] || { echo "FAIL ($name): the host's run exited with $host_status, not $status" >&2; exit 1; }
echo "$name: $(shown "$work/wine.txt" 'box|dialog' | wc -l) lines alike, $(grep -c '^progress' "$work/wine.txt" || true) bar positions of Wine's among the host's"
