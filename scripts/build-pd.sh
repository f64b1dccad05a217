#!/bin/sh
# Builds a headless Pd (no audio, no MIDI, no GUI) from Debian's own Pd
# source, for the tests that need a Pd Debian does not ship. Usage:
#
#   scripts/build-pd.sh [--windows] [--double] DEST
#
#   (none)      Pd for Linux on this machine: DEST/bin/pd
#   --windows   Pd for Windows with mingw-w64: DEST/bin/pd.exe, DEST/bin/pd.dll
#               and DEST/bin/libwinpthread-1.dll (everything pd.exe needs
#               beyond Windows' own DLLs)
#   --double    with 64-bit floats (PD_FLOATSIZE=64, "Pd64"); for Windows its
#               library is pd64.dll, as Pd64 for Windows names it, and the
#               externals built for it link against that name
#
# The source tree stays in DEST/source, whose src/ holds the m_pd.h that
# matches the build. It comes from scripts/fetch-pd-source.sh (Debian's,
# through a private apt in DEST/apt; the system's apt sources are left
# alone). A finished build is kept; later runs with the same recipe return
# at once.
set -e
windows=no
floatsize=32
while [ $# -gt 1 ]; do
    case $1 in
        --windows) windows=yes ;;
        --double) floatsize=64 ;;
        *) break ;;
    esac
    shift
done
[ $# -eq 1 ] || { echo "usage: $0 [--windows] [--double] DEST" >&2; exit 2; }
mkdir -p "$1"
dest=$(cd "$1" && pwd)

configure_flags="--disable-portaudio --disable-portmidi --disable-jack --disable-oss --disable-alsa --disable-locales"
if [ $windows = yes ]; then
    host=x86_64-w64-mingw32
    configure_flags="--host=$host $configure_flags --disable-mmio --disable-asio"
    if [ $floatsize = 64 ]; then library=pd64.dll; else library=pd.dll; fi
    programs="pd.exe $library"
else
    host=$(gcc -dumpmachine)
    programs=pd
fi
# PD_FLOATSIZE is what m_pd.h and every source of Pd read; Pd 0.53's
# configure has no option of its own for it.
float_flags=""
[ $floatsize = 64 ] && float_flags="-DPD_FLOATSIZE=64"
recipe="puredata for $host, $floatsize-bit floats: $configure_flags"
stamp="$dest/built-from"

built=yes
for p in $programs; do [ -f "$dest/bin/$p" ] || built=no; done
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] && [ $built = yes ]; then
    exit 0
fi
rm -rf "$dest/bin" "$dest/source" "$stamp"
"$(dirname "$0")/fetch-pd-source.sh" "$dest"

cd "$dest/source"
if [ $windows = yes ] && [ $library != pd.dll ]; then
    # pd.exe, the import libraries and the definition file follow the DLL's name.
    sed -i 's/\bpd\.\(dll\|lib\|def\)\b/pd64.\1/g' src/Makefile.am
fi
./autogen.sh >"$dest/autogen.log" 2>&1 || { tail -n 40 "$dest/autogen.log" >&2; exit 1; }
# shellcheck disable=SC2086
./configure $configure_flags CPPFLAGS="$float_flags" CFLAGS="-O2 $float_flags" \
    >"$dest/configure.log" 2>&1 || { tail -n 40 "$dest/configure.log" >&2; exit 1; }
make -C src -j "${JOBS:-8}" >"$dest/make.log" 2>&1 || { tail -n 60 "$dest/make.log" >&2; exit 1; }

mkdir -p "$dest/bin"
if [ $windows = yes ]; then
    # src/pd.exe is libtool's launcher; the program itself is in src/.libs.
    cp src/.libs/pd.exe "src/$library" "$dest/bin/"
    cp "$("$host-gcc-posix" -print-file-name=libwinpthread-1.dll)" "$dest/bin/"
else
    # The program links Pd's objects directly; libtool leaves it in src/.libs
    # only when it links a libtool library, which it does not.
    if [ -f src/.libs/pd ]; then cp src/.libs/pd "$dest/bin/"; else cp src/pd "$dest/bin/"; fi
fi
printf '%s\n' "$recipe" >"$stamp"
echo "build-pd: $(head -n 1 debian/changelog | sed 's/ .*(\(.*\)).*/ \1/') ($floatsize-bit floats) built in $dest/bin"
