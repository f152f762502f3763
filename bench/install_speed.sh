#!/bin/bash
# Times an installation against a bare extraction of the same installer
# file, under the same Wine: the installer program run silently (/S) from
# start to exit, beside `saverpack.exe extract --all` (the Windows build of
# the tool, with the fast decoder) writing the same entries into a folder.
# The payload is large and mixed: an extra file of 32 MiB made of the
# codec benchmark's text, code and random inputs in turn, compressed.
# farm-bench runs the two in turn and prints the ratio (installation /
# extraction) run by run; the goal is at most 1.2.
#
#   bash bench/install_speed.sh [BUILD_DIR] [RUNS]   (default build/win32, 5)
#
# Needs the native build (the tool that builds the file, make_inputs) and
# the Windows build (its installer program, given to the tool as the
# program to build from, and its saverpack.exe, which extracts). Runs in a
# Wine prefix of its own, made on first use and removed at the end.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
windows=$(cd "${1:-$root/build/win32}" && pwd)
runs=${2:-5}
native=$root/build/native
cmake --build "$windows" --target installer saverpack bubbles_saver >/dev/null
# The Windows build's kind, from the tools in its CMake cache.
if grep -q '^CMAKE_AR:FILEPATH=.*x86_64-w64-mingw32' "$windows/CMakeCache.txt"; then
    bits=64 target=x64 arch=win64
else
    bits=32 target=x86 arch=win32
fi
cmake --build "$native" --target saverpack make_inputs >/dev/null
# The installer program of this Windows build, not the one built into the
# native tool (which may be older): --stub.

work=$(mktemp -d)
export SAVERPACK_WINEPREFIX=$work/prefix SAVERPACK_WINEPREFIX64=$work/prefix
wine_run=("$root/scripts/wine-run" "--$bits")
cleanup() {
    "${wine_run[@]}" --stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The payload: 8 rounds of 1 MiB text, 2 MiB code and 1 MiB random bytes.
"$native/bench/make_inputs" "$work"
for _ in 1 2 3 4 5 6 7 8; do
    cat "$work/text-1MiB" "$work/code-2MiB" "$work/random-1MiB"
done >"$work/mixed.dat"
cp "$windows/samples/Bubbles.scr" "$work/Bench.scr"
cat >"$work/bench.ini" <<EOF
[settings]
Target = $target
SaverFileName = Bench.scr
ProjectorFileName = Bench Player.exe
ExtraFileName = Bench Data.dat
ConfirmText = Install the benchmark screensaver?
DoneText = Installed.
FailText = Not installed.
[payload]
saver = Bench.scr
projector = Bench.scr
extra = mixed.dat
EOF
"$native/saverpack" build "$work/bench.ini" -o "$work/setup.exe" --stub="$windows/installer.exe" >/dev/null
echo "installer file: $(stat -c %s "$work/setup.exe") bytes for $(stat -c %s "$work/mixed.dat") bytes of extra file ($arch)"

"${wine_run[@]}" --init
eval "$("${wine_run[@]}" --env)"
# One wineserver for the whole comparison, so that no run pays for
# starting it and both commands meet the same server.
wineserver -p
# Windows paths with forward slashes, which Windows takes as well: the
# second command is split as a shell splits words, backslashes and all.
windows_path() { winepath -w "$1" | tr '\\' /; }
setup=$(windows_path "$work/setup.exe")
tool=$(windows_path "$windows/saverpack.exe")
mkdir "$work/out"
out=$(windows_path "$work/out")
"${wine_run[@]}" "$setup" /S || { echo "the installer did not install (exit $?)" >&2; exit 1; }
cmp -s "$work/mixed.dat" "$WINEPREFIX/drive_c/windows/Bench Data.dat" ||
    { echo "the installed extra file differs from the payload" >&2; exit 1; }

# Windows always has its desktop. Under Wine the first window of a session
# starts one (explorer.exe /desktop), which ends again soon after the last
# window on it: every run of the installer, a GUI program, would pay for a
# new one (0.1 to 0.3 s here), and the extraction, a console program,
# never. So an idle window (Wine's notepad) holds the desktop, started
# once outside the timing, for the whole comparison, as on Windows.
setsid "$WINE" notepad.exe </dev/null >/dev/null 2>&1 &
sleep 2

farm-bench -n "$runs" --timeout 3000 --vs "${wine_run[*]} $tool extract -f $setup --all -C $out" \
    -- "${wine_run[@]}" "$setup" /S
