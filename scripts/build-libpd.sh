#!/bin/sh
# Builds libpd, Pd embedded as a library, from Debian's own Pd source, for
# several Pd instances on several threads (PDINSTANCE, PDTHREADS): headless,
# with the dummy audio and MIDI back ends. Usage:
#
#   scripts/build-libpd.sh [--tsan] DEST
#
# leaves DEST/lib/libpd.a and DEST/source, whose src/ holds m_pd.h and
# z_libpd.h. --tsan builds it with ThreadSanitizer, for a program built
# with it as well.
#
# The source comes from scripts/fetch-pd-source.sh (Debian's, through a
# private apt in DEST/apt; the system's apt sources are left alone); its
# libpd/Makefile builds the library.
# A finished build is kept; later runs with the same recipe return at once.
set -e
flavour=plain
codeflags="-fPIC -O2 -g"
if [ "$1" = "--tsan" ]; then
    flavour=tsan
    codeflags="-fPIC -O1 -g -fno-omit-frame-pointer -fsanitize=thread"
    shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--tsan] DEST" >&2; exit 2; }
mkdir -p "$1"
dest=$(cd "$1" && pwd)
moreflags="-DPDTHREADS -w"
recipe="libpd ($flavour): $codeflags $moreflags"
stamp="$dest/built-from"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] && [ -f "$dest/lib/libpd.a" ]; then
    exit 0
fi
rm -rf "$dest/lib" "$stamp"
"$(dirname "$0")/fetch-pd-source.sh" "$dest"

make -C "$dest/source/libpd" clean >/dev/null 2>&1 || true
make -C "$dest/source/libpd" -j "${JOBS:-8}" libpd.a CC="${CC:-gcc}" \
    CODECFLAGS="$codeflags" MORECFLAGS="$moreflags" >"$dest/make.log" 2>&1 ||
    { tail -n 60 "$dest/make.log" >&2; exit 1; }
mkdir -p "$dest/lib"
cp "$dest/source/libpd/libpd.a" "$dest/lib/"
printf '%s\n' "$recipe" >"$stamp"
echo "build-libpd: $(head -n 1 "$dest/source/debian/changelog" | sed 's/ .*(\(.*\)).*/ \1/') ($flavour) built in $dest/lib"
