#!/bin/sh
# Builds Pd for Windows (pd.exe and pd.dll) from Debian's own Pd source with
# mingw-w64, headless: no audio, no MIDI, no GUI. Usage:
#
#   scripts/build-windows-pd.sh DEST
#
# leaves DEST/bin/pd.exe, DEST/bin/pd.dll and DEST/bin/libwinpthread-1.dll
# (everything pd.exe needs beyond Windows' own DLLs) and the source tree in
# DEST/source, whose src/ holds the m_pd.h that matches pd.dll.
#
# The source comes from scripts/fetch-pd-source.sh (Debian's, through a
# private apt in DEST/apt; the system's apt sources are left alone).
# A finished build is kept; later runs with the same recipe return at once.
set -e
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
mkdir -p "$1"
dest=$(cd "$1" && pwd)
host=x86_64-w64-mingw32
configure_flags="--host=$host --disable-portaudio --disable-portmidi --disable-mmio --disable-asio --disable-jack --disable-oss --disable-alsa --disable-locales"
recipe="puredata for $host: $configure_flags"
stamp="$dest/built-from"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] &&
   [ -f "$dest/bin/pd.exe" ] && [ -f "$dest/bin/pd.dll" ]; then
    exit 0
fi
rm -rf "$dest/bin" "$dest/source" "$stamp"
"$(dirname "$0")/fetch-pd-source.sh" "$dest"

cd "$dest/source"
./autogen.sh >"$dest/autogen.log" 2>&1 || { tail -n 40 "$dest/autogen.log" >&2; exit 1; }
# shellcheck disable=SC2086
./configure $configure_flags >"$dest/configure.log" 2>&1 ||
    { tail -n 40 "$dest/configure.log" >&2; exit 1; }
make -C src -j "${JOBS:-8}" >"$dest/make.log" 2>&1 || { tail -n 60 "$dest/make.log" >&2; exit 1; }

# src/pd.exe is libtool's launcher; the program itself is in src/.libs.
mkdir -p "$dest/bin"
cp src/.libs/pd.exe src/pd.dll "$dest/bin/"
cp "$("$host-gcc-posix" -print-file-name=libwinpthread-1.dll)" "$dest/bin/"
printf '%s\n' "$recipe" >"$stamp"
echo "build-windows-pd: $(head -n 1 debian/changelog | sed 's/ .*(\(.*\)).*/ \1/') built in $dest/bin"
