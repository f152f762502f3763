#!/bin/bash
# The Debian package, made by CPack from the install rules of the build
# folder, installed into an empty tree with dpkg -x and used from there as
# an author would use the installed tool: its version (with the programs
# it carries and where it finds the host installer program), a build of
# the sample manifest, its settings, a try on the host, both manual pages
# through man with its warnings on, and the bash completion.
# Then `cmake --install` under another prefix, and under DESTDIR.
#   clean_root.sh CMAKE CPACK BUILD_DIR WORK_DIR SAMPLES_DIR
# SAMPLES_DIR is the Windows build's sample folder (programs and manifest);
# without it, or without an installer program in the tool, the sample's
# steps say "not run:" and the rest still runs.
set -euo pipefail
cmake=$1 cpack=$2 build=$3 work=$4 samples=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # FILE TEXT...: each TEXT is a line's part in FILE
    local file=$1; shift
    for text in "$@"; do
        grep -qF -- "$text" "$file" || { cat "$file" >&2; fail "'$text' missing from $(basename "$file")"; }
    done
}
rm -rf "$work"
mkdir -p "$work/root" "$work/tmp" "$work/home"
# Nothing of the build folder or of this machine's settings may help the
# installed tool: it must find its own files from where it lies.
unset SAVERPACK_HOST_INSTALLER SAVERPACK_TRY_CACHE HOSTWIN_SANDBOX
export HOME=$work/home TMPDIR=$work/tmp XDG_CACHE_HOME=$work/home/.cache

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.txt" 2>&1 \
    || { cat "$work/cpack.txt" >&2; fail "cpack"; }
debs=("$work"/package/saverpack_*_amd64.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single saverpack_VERSION_amd64.deb in $work/package"
deb=${debs[0]}
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents.txt"
expect "$work/contents.txt" ./usr/bin/saverpack ./usr/libexec/saverpack/installer \
    ./usr/share/man/man1/saverpack.1.gz ./usr/share/man/man5/saverpack-manifest.5.gz \
    ./usr/share/bash-completion/completions/saverpack ./usr/share/doc/saverpack/copyright
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Description >"$work/control.txt"
expect "$work/control.txt" "Package: saverpack" "Architecture: amd64" "Depends: libc6" \
    "Recommends: wine, osslsigncode" "Description: builds self-extracting screensaver installers"
# Only what a package may hold: files under /usr, owned by root.
dpkg-deb -c "$deb" | awk '$2 != "root/root" || $NF !~ /^\.\/usr\// {print}' | grep -v '^d.* \./$' \
    >"$work/strays.txt" || true
[ ! -s "$work/strays.txt" ] || { cat "$work/strays.txt" >&2; fail "files outside /usr or not owned by root"; }

dpkg -x "$deb" "$work/root"
tool=$work/root/usr/bin/saverpack
[ -x "$tool" ] || fail "dpkg -x gave no usr/bin/saverpack"

"$tool" --version >"$work/version.txt"
expect "$work/version.txt" "saverpack " \
    "host installer program (try --host): $work/root/usr/libexec/saverpack/installer"
grep -q "(missing)" "$work/version.txt" && { cat "$work/version.txt" >&2; fail "the installed tool misses its host installer"; }
cat "$work/version.txt"

if ! grep -qE '^  x86  [0-9]+ bytes' "$work/version.txt"; then
    echo "sample build and try --host: not run: the tool carries no x86 installer program" \
        "(configure the native build with -DSAVERPACK_INSTALLER_X86, as scripts/build.sh does)"
elif [ ! -f "$samples/bubbles.ini" ]; then
    echo "sample build and try --host: not run: no sample manifest in '$samples' (build the win32 configuration)"
else
    cp -r "$samples" "$work/sample"
    (cd "$work/sample" && "$tool" build bubbles.ini -o BubblesSetup.exe) >"$work/build.txt" 2>&1 \
        || { cat "$work/build.txt" >&2; fail "build of the sample manifest"; }
    "$tool" settings "$work/sample/BubblesSetup.exe" >"$work/settings.txt"
    expect "$work/settings.txt" "Bubbles.scr" "Install the Bubbles screensaver?"
    "$tool" try --host "$work/sample/BubblesSetup.exe" --answers=yes,ok >"$work/try.txt" 2>&1 \
        || { cat "$work/try.txt" >&2; fail "try --host of the sample"; }
    expect "$work/try.txt" "exit 0: installed" 'created  C:\WINDOWS\Bubbles.scr' \
        'system.ini [boot] SCRNSAVE.EXE=C:\WINDOWS\Bubbles.scr'
    echo "sample: built, its settings read, installed by try --host"
fi

# The pages as man shows them, with groff's warnings on: none may come.
for page in man1/saverpack.1.gz man5/saverpack-manifest.5.gz; do
    MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/$page" >"$work/page.txt" 2>"$work/warnings.txt" \
        || { cat "$work/warnings.txt" >&2; fail "man -l $page"; }
    [ ! -s "$work/warnings.txt" ] || { cat "$work/warnings.txt" >&2; fail "man warns about $page"; }
    expect "$work/page.txt" NAME DESCRIPTION "SEE ALSO"
done
echo "manual pages: shown by man with no warning"

# The completion, sourced by a bash with no completion library, completes
# a command and a manifest.
mkdir "$work/completion"
touch "$work/completion/sample.ini" "$work/completion/sample.txt"
completion=$work/root/usr/share/bash-completion/completions/saverpack
(cd "$work/completion" && bash --norc --noprofile -c '
    source "$1"
    complete -p saverpack >/dev/null || exit 1
    COMP_WORDS=(saverpack bu); COMP_CWORD=1; _saverpack; [ "${COMPREPLY[*]}" = build ] || exit 2
    COMP_WORDS=(saverpack build sa); COMP_CWORD=2; _saverpack; [ "${COMPREPLY[*]}" = sample.ini ] || exit 3
' bash "$completion") || fail "the completion script (step $?)"
echo "completion: sourced; completes 'bu' to build and a manifest after build"

# The installed tool finds its host installer program from its own folder,
# wherever the tree lies and through a link to the tool.
mkdir "$work/links"
ln -s "$tool" "$work/links/saverpack"
"$work/links/saverpack" --version >"$work/version.txt"
expect "$work/version.txt" "host installer program (try --host): $work/root/usr/libexec/saverpack/installer"
# SAVERPACK_HOST_INSTALLER overrides where it lies.
SAVERPACK_HOST_INSTALLER=$work/elsewhere/installer "$tool" --version >"$work/version.txt"
expect "$work/version.txt" "host installer program (try --host): $work/elsewhere/installer (missing)"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
DESTDIR=$work/destdir "$cmake" --install "$build" --prefix /opt/saverpack >/dev/null
for tree in "$work/prefix" "$work/destdir/opt/saverpack"; do
    for file in bin/saverpack libexec/saverpack/installer share/man/man1/saverpack.1.gz \
        share/man/man5/saverpack-manifest.5.gz share/bash-completion/completions/saverpack share/doc/saverpack/copyright; do
        [ -f "$tree/$file" ] || fail "cmake --install put no $file in ${tree#"$work"/}"
    done
    "$tree/bin/saverpack" --version >"$work/version.txt"
    expect "$work/version.txt" "host installer program (try --host): $tree/libexec/saverpack/installer"
done
echo "cmake --install: under another prefix and under DESTDIR, the tool finds its host installer program"
