#!/bin/bash
# try under Wine, where it leaves things behind or takes pictures:
# - interrupted (SIGINT as Ctrl-C sends it, SIGTERM, SIGHUP, SIGPIPE, and a
#   reader that closes its pipe) once the throwaway prefix is made, try
#   ends as the signal would have and leaves nothing in the temporary
#   folder (a private TMPDIR): no prefix, no Wine server folder;
# - --screenshots=DIR saves one PNG picture of each box and one of the
#   progress dialog, named in the order shown, each a PNG of a window's
#   plausible size; and without Xvfb it refuses, saying so.
#   try_under_wine.sh TOOL SOURCE_DIR WORK_DIR
set -euo pipefail
tool=$1 source=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export SAVERPACK_TRY_CACHE=$work/../try-cache
failures=0
fail() { echo "FAIL ($case_name): $*" >&2; failures=$((failures + 1)); }

target=x86
"$source/scripts/refuses-32bit" && target=x64
printf 'program 1ULG2ULG%020d tail' 0 >saver.scr
# Enough data that the progress dialog stays up a moment.
seq 1 200000 | awk '{print $1 * 7919 % 100003, "scene line", $1}' >scene.txt
printf 'P' >player.exe
printf 'movie' >movie.txt
printf 'end' >term.bin
cat >fish.ini <<MANIFEST
[settings]
Target = $target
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
    grep -q -- '--stub' build.err && { echo "skipped: this saverpack carries no installer program"; exit 77; }
    cat build.err >&2
    exit 1
fi
# Makes the template prefix once (or finds it), and tells whether Wine runs here.
"$tool" try setup.exe --answers=yes,ok >first.txt 2>&1 || { cat first.txt >&2; exit 1; }
if ! grep -q '^saverpack try: .* under ' first.txt; then
    echo "skipped: no Wine runs this installer here"
    exit 77
fi

# ---- interrupted: nothing left behind -------------------------------------------

for signal in INT TERM HUP PIPE; do
    case_name=$signal
    rm -rf tmp && mkdir tmp
    TMPDIR=$work/tmp "$tool" try setup.exe --answers=yes,ok >out.txt 2>err.txt &
    pid=$!
    # Once the installer is in the throwaway prefix, the run is under way.
    for _ in $(seq 300); do
        compgen -G 'tmp/saverpack-try-*/drive_c/saverpack-try/setup.exe' >/dev/null && break
        sleep 0.1
    done
    sleep 0.5
    kill -s "$signal" "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected" ] || fail "exit status $status, expected $expected"
    grep -qF 'saverpack: try: interrupted; its prefix is removed' err.txt || fail "standard error: $(cat err.txt)"
    left=$(find tmp -mindepth 1)
    [ -z "$left" ] || fail "left in the temporary folder: $(echo "$left" | head -5)"
done
case_name="closed pipe"
rm -rf tmp && mkdir tmp
set +e
TMPDIR=$work/tmp "$tool" try setup.exe --answers=yes,ok 2>err.txt | true
status=${PIPESTATUS[0]}
set -e
[ "$status" = 141 ] || fail "exit status $status, expected 141 (SIGPIPE)"
left=$(find tmp -mindepth 1)
[ -z "$left" ] || fail "left in the temporary folder: $(echo "$left" | head -5)"
case_name="whole run"
rm -rf tmp && mkdir tmp
TMPDIR=$work/tmp "$tool" try setup.exe --answers=yes,ok >out.txt 2>&1 || fail "try failed: $(cat out.txt)"
left=$(find tmp -mindepth 1)
[ -z "$left" ] || fail "left in the temporary folder: $(echo "$left" | head -5)"

# ---- pictures -------------------------------------------------------------------

case_name=screenshots
if ! command -v Xvfb >/dev/null || ! command -v import >/dev/null || [ ! -d /usr/share/wine/fonts ]; then
    echo "skipped pictures: Xvfb, ImageMagick or fonts-wine is not installed (scripts/setup.sh installs them)"
else
    "$tool" try setup.exe --answers=yes,ok --screenshots=pictures >shots.txt 2>&1 || fail "try failed: $(cat shots.txt)"
    names=$(cd pictures && ls)
    [ "$names" = "$(printf '01-question.png\n02-progress.png\n03-done.png')" ] || fail "pictures: $names"
    boxes=$(grep -c '^  box ' shots.txt)
    [ "$(ls pictures/*-question.png pictures/*-done.png | wc -l)" = "$boxes" ] || fail "not one picture per box"
    # Each a PNG of a window's size: at least a small box's, within the
    # virtual screen, and more bytes than a picture of one colour takes.
    python3 - pictures/*.png <<'PYTHON' || fail "the pictures: see above"
import struct, sys
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path + ": not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    assert 100 <= width <= 1024 and 40 <= height <= 768, f"{path}: {width} x {height}"
    assert 500 < len(data) < 200000, f"{path}: {len(data)} bytes"
PYTHON
    grep -qF -- "-- pictures" shots.txt || fail "the report names no pictures"
fi
# Without Xvfb on the PATH: refused before the run, saying why.
case_name="no Xvfb"
mkdir -p bare
for program in wine wineserver cp; do
    ln -sf "$(command -v $program)" "bare/$program"
done
set +e
PATH=$work/bare "$tool" try setup.exe --answers=yes,ok --screenshots=none >out.txt 2>err.txt
status=$?
set -e
[ "$status" = 1 ] || fail "exit status $status"
grep -qF 'needs Xvfb' err.txt || fail "standard error: $(cat err.txt)"
[ ! -e none ] || fail "a pictures folder was made"

echo "try under Wine: $failures failures"
[ "$failures" -eq 0 ]
