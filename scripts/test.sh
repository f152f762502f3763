#!/bin/bash
# The whole test run: installs what is missing (as root), builds the three
# configurations and runs every test, natively and under Wine, headless.
#
# The Windows tests run on whatever Windows this machine can run, and the
# log names each vehicle:
#   - a kernel that runs 32-bit x86 programs: build/win32 under 32-bit Wine
#     and build/win64 under wine64;
#   - a kernel that refuses them ("exec format error"): build/win64 under
#     wine64; of the 32-bit build the checks that run none of it, and its
#     codec's x86 code under qemu-i386 against the reference codec.
# A machine where no Windows vehicle runs fails the run: a Windows test
# that could not run has not passed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)

# Runs the tests of one build (ctest arguments select them). The whole
# verbose log goes to ctest.log in the build folder; shown are the case
# lines of the Win32 behaviour suites (so the log tells that the same cases
# pass against hostwin and against each Wine), the summary, and on failure
# the log's end.
run_tests() {
    if ctest --output-on-failure -V -j "$jobs" "$@" >ctest.log 2>&1; then
        grep -E '^[0-9]+: (\[(FAIL| OK )\]|[a-z_0-9]+ on [a-z0-9]+:)' ctest.log || true
        grep -E 'tests passed' ctest.log
        # A test that passed only when run again says so.
        grep -E 'Test +#[0-9]+: .*(\*\*\*Failed|\*\*\*Timeout|Exception)' ctest.log |
            sed 's/^/   passed on its second run: /' || true
    else
        tail -n 200 ctest.log
        return 1
    fi
}

# Starts one Wine's prefix and a persistent wineserver for it. One server
# for the whole run keeps every program start fast; it and Wine's services
# are started detached from the output of the tests, so that no test's
# output pipe stays open behind them. Fails when this Wine cannot run here.
start_wine() {  # --32 | --64
    scripts/wine-run "$1" --init </dev/null >/dev/null 2>&1 || return 1
    (eval "$(scripts/wine-run "$1" --env)"; wineserver -p </dev/null >/dev/null 2>&1)
    scripts/wine-run "$1" cmd /c exit </dev/null >/dev/null 2>&1
}
stop_wine() {
    for bits in --32 --64; do scripts/wine-run $bits --stop 2>/dev/null || true; done
}
trap stop_wine EXIT

echo "== native tests (host layer)"
(cd build/native && run_tests)

if [ ! -x /usr/lib/wine/wine64 ] || ! start_wine --64; then
    echo "== FAILED: wine64 cannot run the 64-bit Windows build on this machine," >&2
    echo "   so no Windows test can run here (scripts/setup.sh installs wine64)" >&2
    exit 1
fi
# Wine's window and process timing varies with the machine's load: a Windows
# test that fails is run once more, and the log names every test that
# needed it.
wine_retry=(--repeat until-pass:2)
echo "== Windows tests: build/win64 (x86_64) under wine64"
(cd build/win64 && run_tests "${wine_retry[@]}")

if scripts/refuses-32bit; then
    echo "== 32-bit Windows build: this kernel refuses 32-bit x86 programs (exec format"
    echo "   error), so 32-bit Wine cannot run; checking what needs no running instead"
    (cd build/win32 && run_tests -L norun)
    # The codec's 32-bit x86 code (the Windows build's) against the plain
    # reference codec, over the saved agreement corpus, under emulation.
    echo "== the codec built for 32-bit x86, under qemu-i386"
    mkdir -p build/i386
    g++ -m32 -static -std=c++20 -O2 -I. -fno-exceptions -fno-rtti -o build/i386/codec_agreement_replay \
        fuzz/replay_main.cpp fuzz/codec_agreement_fuzzer.cpp tests/codec/reference_lzhuf.cpp \
        codec/lzhuf_shared.cpp codec/lzhuf_encode.cpp codec/lzhuf_decode.cpp
    timeout 600 qemu-i386 build/i386/codec_agreement_replay fuzz/corpus/codec_agreement
    echo "== all tests passed (Windows vehicles: wine64 for build/win64; build/win32"
    echo "   checked without running, its codec under qemu-i386)"
    exit 0
fi

if ! start_wine --32; then
    echo "== FAILED: this kernel runs 32-bit programs but 32-bit Wine does not start" >&2
    exit 1
fi
echo "== Windows tests: build/win32 (i686, shipped) under 32-bit Wine"
(cd build/win32 && run_tests "${wine_retry[@]}")
echo "== all tests passed (Windows vehicles: 32-bit Wine for build/win32, wine64 for build/win64)"
