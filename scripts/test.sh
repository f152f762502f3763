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

# The whole verbose log of a selection of tests goes to a log file in the
# build folder; shown are the case lines of the Win32 behaviour suites (so
# the log tells that the same cases pass against hostwin and against each
# Wine, and which did not run), the summary, and on failure the log's end.
# Every log is kept for the closing report of what did not run.
logs=()
show_log() {  # LOG
    grep -E '^[0-9]+: (\[(FAIL| OK |SKIP)\]|[a-z_0-9]+ on [a-z0-9]+:)' "$1" || true
    grep -E 'tests passed' "$1"
}
ctest_logged() {  # LOG ARGS...: runs ctest; its status
    local log=$1; shift
    logs+=("$(basename "$PWD")=$PWD/$log")
    ctest --output-on-failure --no-tests=error -V -j "$jobs" "$@" >"$log" 2>&1
}

# Runs the tests of one build (ctest arguments select them), without a
# second chance. Every test must have a time limit.
run_tests() {
    local build=${PWD#"$root"/}
    (cd "$root" && scripts/test-report limits "$build") || return 1
    if ctest_logged ctest.log "$@"; then
        show_log ctest.log
    else
        tail -n 200 ctest.log
        return 1
    fi
}

# Runs the tests of one Windows build whose outcome depends on Wine's
# timing (label wine_timing; each says in its CMakeLists what races): one
# that fails is run once more, from a clean state (each run makes its own
# copy of the prefix), after its first attempt's whole output is shown.
# The run fails when a second attempt fails too, or when more than one
# test of the whole run needed one.
retried_file=$root/build/retried-tests
: >"$retried_file"
run_timing_tests() {
    if ctest_logged ctest-timing.log -L wine_timing; then
        show_log ctest-timing.log
        return 0
    fi
    local number test
    while IFS=: read -r number test; do
        echo "== $test failed and runs once more (its outcome depends on Wine's timing);"
        echo "   its first attempt's output:"
        grep -E "^$number: " ctest-timing.log | sed 's/^[0-9]*: /   | /'
        echo "$(basename "$PWD") $test" >>"$retried_file"
    done <Testing/Temporary/LastTestsFailed.log
    if ctest_logged ctest-retry.log --rerun-failed; then
        show_log ctest-retry.log
    else
        tail -n 200 ctest-retry.log
        return 1
    fi
}
retries_allowed() {
    local count; count=$(wc -l <"$retried_file")
    if [ "$count" -gt 1 ]; then
        echo "== FAILED: $count tests needed a second run; more than one is not Wine's timing:" >&2
        sed 's/^/   /' "$retried_file" >&2
        return 1
    fi
    if [ "$count" = 1 ]; then
        echo "== retried: $(cat "$retried_file") (passed on its second run)"
    else
        echo "== retried: none"
    fi
}
# The closing lines: what did not run, and why.
closing_report() {
    retries_allowed
    scripts/test-report not-run "${logs[@]}"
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
cd build/native
run_tests
cd "$root"

echo "== fuzz corpus replays under AddressSanitizer and UndefinedBehaviorSanitizer: build/sanitize"
cd build/sanitize
run_tests
grep -E '^[0-9]+: replayed [0-9]+ inputs' ctest.log | sed 's/^[0-9]*: /   /'
cd "$root"

if [ ! -x /usr/lib/wine/wine64 ] || ! start_wine --64; then
    echo "== FAILED: wine64 cannot run the 64-bit Windows build on this machine," >&2
    echo "   so no Windows test can run here (scripts/setup.sh installs wine64)" >&2
    exit 1
fi
echo "== Windows tests: build/win64 (x86_64) under wine64"
cd build/win64
run_tests -LE wine_timing
run_timing_tests
cd "$root"

if scripts/refuses-32bit; then
    echo "== 32-bit Windows build: this kernel refuses 32-bit x86 programs (exec format"
    echo "   error), so 32-bit Wine cannot run; checking what needs no running instead"
    cd build/win32
    run_tests -L norun
    cd "$root"
    # The codec's 32-bit x86 code (the Windows build's) against the plain
    # reference codec, over the saved agreement corpus, under emulation.
    echo "== the codec built for 32-bit x86, under qemu-i386"
    mkdir -p build/i386
    g++ -m32 -static -std=c++20 -O2 -I. -fno-exceptions -fno-rtti -o build/i386/codec_agreement_replay \
        fuzz/replay_main.cpp fuzz/codec_agreement_fuzzer.cpp tests/codec/reference_lzhuf.cpp \
        codec/lzhuf_shared.cpp codec/lzhuf_encode.cpp codec/lzhuf_decode.cpp
    timeout 600 qemu-i386 build/i386/codec_agreement_replay fuzz/corpus/codec_agreement
    closing_report
    echo "== all tests passed (Windows vehicles: wine64 for build/win64; build/win32"
    echo "   checked without running, its codec under qemu-i386)"
    exit 0
fi

if ! start_wine --32; then
    echo "== FAILED: this kernel runs 32-bit programs but 32-bit Wine does not start" >&2
    exit 1
fi
echo "== Windows tests: build/win32 (i686, shipped) under 32-bit Wine"
cd build/win32
run_tests -LE wine_timing
run_timing_tests
cd "$root"
closing_report
echo "== all tests passed (Windows vehicles: 32-bit Wine for build/win32, wine64 for build/win64)"
