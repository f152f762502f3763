#!/bin/bash
# The sample installer end to end under Wine: built by `saverpack build`
# from the samples' manifest (twice, to the same bytes), read back by
# `saverpack settings`, run by `saverpack try` with the question answered
# Yes and then No; then the installed screensaver's /U, run in the kept
# prefix, must remove what the installation made.
#   sample_installer.sh TOOL SAMPLES_DIR WORK_DIR win32|win64
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tool=$1 samples=$2 work=$3 arch=$4
rm -rf "$work"
mkdir -p "$work"
export SAVERPACK_TRY_CACHE=$work/../try-cache
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # file text...
    local file=$1; shift
    for text in "$@"; do
        grep -qF -- "$text" "$file" || { cat "$file" >&2; fail "'$text' missing from $(basename "$file")"; }
    done
}

"$tool" build "$samples/bubbles.ini" -o "$work/BubblesSetup.exe"
"$tool" build "$samples/bubbles.ini" -o "$work/again.exe"
cmp "$work/BubblesSetup.exe" "$work/again.exe" || fail "two builds of one manifest differ"
"$tool" settings --json "$work/BubblesSetup.exe" > "$work/settings.json"
expect "$work/settings.json" '"SaverFileName": "Bubbles.scr"' '"FinishAction": 3' '"MainEntryName": "SAVER"'
"$tool" verify "$work/BubblesSetup.exe" >/dev/null
# The author's identity from [program], read back by an independent
# reader: the icon's images, the version information; the program keeps
# its manifest, dialog and hardening once its resources are rewritten.
python3 "$root/tests/tool/identity_check.py" "$work/BubblesSetup.exe" "$samples/bubbles.ico" \
    ProductName=Bubbles "CompanyName=The Bubbles authors" "FileDescription=Installs the Bubbles screensaver" \
    FileVersion=1.0.0.0 ProductVersion=1.0.0.0 "LegalCopyright=Public domain" >"$work/identity.txt" \
    || { cat "$work/identity.txt" >&2; fail "the author's identity"; }
python3 "$root/tests/pe_hardening_check.py" "$work/BubblesSetup.exe" >"$work/hardening.txt" \
    || { cat "$work/hardening.txt" >&2; fail "the built installer's hardening"; }
"$tool" settings "$work/BubblesSetup.exe" > "$work/settings.txt"
expect "$work/settings.txt" 'icon image          = 32 x 32, 4 bits' 'version             = ProductName "Bubbles"'

# A file name without an installer-like word: Windows would not guess
# that it needs administrator rights; the manifest says so, and it
# installs as the Setup file does.
cp "$work/BubblesSetup.exe" "$work/Bubbles.exe"
"$tool" try "$work/Bubbles.exe" --answers=yes,ok > "$work/renamed.txt"
expect "$work/renamed.txt" 'start C:\saverpack-try\Bubbles.exe' '  exit 0' 'created  C:\windows\Bubbles.scr' \
    'screensaver switched on (ScreenSaveActive=1)'
rm "$work/Bubbles.exe"

# Yes: everything is installed, and what was shown and done is reported.
"$tool" try "$work/BubblesSetup.exe" --answers=yes,ok --keep "$work/prefix" > "$work/yes.txt"
cat "$work/yes.txt"
expect "$work/yes.txt" \
    'box caption="Bubbles" text="Install the Bubbles screensaver?" buttons=yes,no icon=yes answer=yes' \
    'dialog title="Bubbles" text="Installing the Bubbles screensaver..."' \
    'box caption="Bubbles" text="Bubbles is installed and is now your screensaver." buttons=ok icon=yes answer=ok' \
    '  exit 0: installed' \
    'created  C:\windows\Bubbles.scr' 'created  C:\windows\Bubbles Player.exe' \
    'created  C:\windows\Bubbles Licence.txt (81 bytes)' 'created  C:\windows\sphelp.dll' \
    'created  C:\users\' \
    'system.ini [boot] SCRNSAVE.EXE=C:\windows\Bubbles.scr' \
    'screensaver switched on (ScreenSaveActive=1)' \
    'uninstall entry "Bubbles.scr": DisplayName "Bubbles ScreenSaver", UninstallString "C:\windows\Bubbles.scr /U"' \
    'started  C:\windows\system32\notepad.exe C:\users\' \
    'pending  delete C:\users\'
windows=$work/prefix/drive_c/windows
# What the list of installed software shows: the icon, removal only, and
# the author's name and version from the program's version information.
for value in '"DisplayIcon"="C:\\windows\\Bubbles.scr"' '"NoModify"=dword:00000001' \
    '"NoRepair"=dword:00000001' '"Publisher"="The Bubbles authors"' '"DisplayVersion"="1.0.0.0"'; do
    grep -qF "$value" "$work/prefix/system.reg" || fail "the uninstall entry lacks $value"
done

# The installed screensaver: the program with its patch record where the
# marker was (byte 5 = PatchValueA - PatchValueB = 3), then its data.
"$tool" list "$windows/Bubbles.scr" > "$work/installed.txt"
expect "$work/installed.txt" SAVER SCENE BANNER
position=$(awk '$2 == "SAVER" { sub("patchPosition=", "", $7); print $7 }' "$work/installed.txt")
[ "$position" -gt 0 ] || fail "no patch position recorded for the installed program"
record=$(od -An -tx1 -j "$position" -N 16 "$windows/Bubbles.scr" | tr -d ' \n')
[ "$record" = "33553347140000000700000032030000" ] \
    || fail "patch record at $position is $record"
# The player file: the player program, its data and the end mark, back to back.
cat "$samples/player.exe" "$samples/payload/movie.txt" "$samples/payload/swfterm.txt" |
    cmp - "$windows/Bubbles Player.exe" || fail "the player file is not STUB + PROJECTOR + SWFTERM"

# /U in the kept prefix.
export WINEPREFIX=$work/prefix WINEDEBUG=-all
unset DISPLAY
if [ "$arch" = win64 ]; then
    export WINELOADER=/usr/lib/wine/wine64
    wine=/usr/lib/wine/wine64
else
    export WINEARCH=win32
    wine=wine
fi
timeout 60 "$wine" 'C:\windows\Bubbles.scr' /U </dev/null >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w
for gone in "Bubbles Player.exe" "Bubbles Licence.txt"; do
    [ ! -e "$windows/$gone" ] || fail "/U left $gone"
done
if [ -e "$windows/Bubbles.scr" ]; then
    grep -qiF 'C:\\windows\\Bubbles.scr' "$WINEPREFIX/system.reg" || fail "/U left Bubbles.scr, not even for deletion at the next start"
fi
! grep -qi 'UnInstall\\\\Bubbles.scr' "$WINEPREFIX/system.reg" || fail "/U left the uninstall entry"
! grep -qi 'SCRNSAVE.EXE' "$windows/system.ini" || fail "/U left the system.ini line"
! grep -qi '"SCRNSAVE.EXE"=.*Bubbles' "$WINEPREFIX/user.reg" || fail "/U left the desktop's SCRNSAVE.EXE"
grep -q '"ScreenSaveActive"="0"' "$WINEPREFIX/user.reg" || fail "/U left the screensaver switched on"
echo "/U removed the uninstall entry, the system.ini line and the files"

# No: nothing is installed.
"$tool" try "$work/BubblesSetup.exe" --answers=no --expect=declined > "$work/no.txt"
cat "$work/no.txt"
# The installer ends with exit status 2 when the person answers No; try
# succeeds only because that outcome is the one expected.
expect "$work/no.txt" 'answer=no' '  exit 2: the person answered No' 'no file created, changed or removed' 'screensaver off' \
    '-- outcome: declined, as expected'
! grep -q 'uninstall entry' "$work/no.txt" || fail "an uninstall entry after No"
rm -rf "$work/prefix"

# Signed: a certificate and key made here by openssl. The signed installer
# verifies with osslsigncode, lists as the unsigned one does, and installs
# exactly as it does (the progress bar's sampled positions aside, which
# depend on timing).
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj '/CN=sample signer' \
    -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 || fail "openssl made no certificate"
cp "$work/BubblesSetup.exe" "$work/BubblesSigned.exe"
"$tool" sign "$work/BubblesSigned.exe" --cert "$work/cert.pem" --key "$work/key.pem"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/BubblesSigned.exe" >/dev/null \
    || fail "the signed installer does not verify"
[ "$("$tool" list "$work/BubblesSigned.exe")" = "$("$tool" list "$work/BubblesSetup.exe")" ] \
    || fail "the signed installer lists other records"
"$tool" verify "$work/BubblesSigned.exe" >/dev/null
"$tool" try "$work/BubblesSigned.exe" --answers=yes,ok > "$work/signed.txt"
cat "$work/signed.txt"
same_run() { sed -e '/^  progress /d' -e '/^-- the prefix is kept/d' -e 's/BubblesSigned\.exe/BubblesSetup.exe/g' "$1"; }
diff -u <(same_run "$work/yes.txt") <(same_run "$work/signed.txt") >&2 \
    || fail "the signed installer did not install as the unsigned one did"
echo "signed installer: verifies, lists and installs as the unsigned one"
echo "sample installer: all checks passed"
