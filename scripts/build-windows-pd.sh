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
# The source comes from `apt-get source puredata`. The system's apt sources
# are left alone: apt is given a private sources list, made from the
# system's one with deb-src types, and private lists and caches in DEST/apt.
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
rm -rf "$dest/bin" "$dest/source" "$dest/apt" "$stamp"

# A private apt: deb-src twins of the system's entries.
apt="$dest/apt"
mkdir -p "$apt/lists/partial" "$apt/sources.list.d" "$apt/download"
: >"$apt/sources.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
done
private_apt() {
    apt-get -q \
        -o Dir::Etc::SourceList="$apt/sources.list" \
        -o Dir::Etc::SourceParts="$apt/sources.list.d" \
        -o Dir::State::Lists="$apt/lists" \
        -o Dir::Cache="$apt/cache" \
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        -o APT::Sandbox::User="$(id -un)" \
        "$@"
}
mkdir -p "$apt/cache"
# A source without deb-src files (some third-party repository) only warns;
# what matters is that Debian's puredata source is found below.
private_apt update || echo "build-windows-pd: some source indexes could not be fetched" >&2
(cd "$apt/download" && private_apt source puredata)
src=$(find "$apt/download" -mindepth 1 -maxdepth 1 -type d -name 'puredata-*' | head -n 1)
[ -n "$src" ] || { echo "build-windows-pd: no puredata source unpacked" >&2; exit 1; }
mv "$src" "$dest/source"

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
