#!/bin/bash
# Installs what the build and the tests need and is not yet on this machine
# (Debian 12). Run as root; without root it only reports what is missing.
#
# Every machine gets both mingw-w64 toolchains and wine64, which runs the
# 64-bit Windows build everywhere. 32-bit Wine is installed only where the
# kernel runs 32-bit x86 programs; where it refuses them ("exec format
# error") the 32-bit codec is checked under qemu-i386 instead.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
have() { command -v "$1" >/dev/null 2>&1; }
installed() { dpkg -s "$1" >/dev/null 2>&1; }

missing=()
check() {
    missing=()
    have cmake || missing+=(cmake)
    have ninja || missing+=(ninja-build)
    have g++ || missing+=(g++)
    have python3 || missing+=(python3)
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
    [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
    have i686-w64-mingw32-g++ || missing+=(g++-mingw-w64-i686 mingw-w64-i686-dev)
    have x86_64-w64-mingw32-g++ || missing+=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev)
    [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
    # saverpack sign runs osslsigncode; its tests make their certificate
    # with openssl.
    have osslsigncode || missing+=(osslsigncode)
    have openssl || missing+=(openssl)
    # The Debian package (scripts/package.sh): CPack finds its dependencies
    # with dpkg-shlibdeps, which needs file; its test shows the manual
    # pages with man.
    have dpkg-shlibdeps || missing+=(dpkg-dev)
    have file || missing+=(file)
    have man || missing+=(man-db)
    # saverpack try --screenshots draws on a virtual X display, takes the
    # pictures with ImageMagick's import, and gives Wine Windows fonts.
    have Xvfb || missing+=(xvfb)
    have import || missing+=(imagemagick)
    [ -d /usr/share/wine/fonts ] || missing+=(fonts-wine)
    if "$here/refuses-32bit"; then
        have qemu-i386 || missing+=(qemu-user)
        [ -d /usr/lib/gcc/x86_64-linux-gnu/12/32 ] || missing+=(g++-multilib)
    else
        { have wine && installed wine32:i386; } || missing+=(wine wine32:i386)
    fi
}

install_missing() {
    echo "setup: installing ${missing[*]}"
    case " ${missing[*]} " in
    *:i386*) dpkg --add-architecture i386 ;;
    esac
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

check
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing ${missing[*]}; run as root to install" >&2
    exit 1
fi
install_missing
# Whether 32-bit programs can run shows only once a 32-bit loader is here
# (wine32 brings one): look again.
check
[ ${#missing[@]} -eq 0 ] || install_missing
