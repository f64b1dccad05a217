#!/bin/sh
# Unpacks Debian's own Pd source (`apt-get source puredata`) into DEST/source,
# for the Pd hosts that the tests build themselves. Usage:
#
#   scripts/fetch-pd-source.sh DEST
#
# The system's apt sources are left alone: apt is given a private sources
# list, made from the system's one with deb-src types, and private lists and
# caches in DEST/apt. An unpacked source is kept; later runs return at once.
set -e
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
mkdir -p "$1"
dest=$(cd "$1" && pwd)
[ -f "$dest/source/debian/changelog" ] && [ -f "$dest/source/src/m_pd.h" ] && exit 0
rm -rf "$dest/source" "$dest/apt"

# A private apt: deb-src twins of the system's entries.
apt="$dest/apt"
mkdir -p "$apt/lists/partial" "$apt/sources.list.d" "$apt/download" "$apt/cache"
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
# A source without deb-src files (some third-party repository) only warns;
# what matters is that Debian's puredata source is found below.
private_apt update || echo "fetch-pd-source: some source indexes could not be fetched" >&2
(cd "$apt/download" && private_apt source puredata)
src=$(find "$apt/download" -mindepth 1 -maxdepth 1 -type d -name 'puredata-*' | head -n 1)
[ -n "$src" ] || { echo "fetch-pd-source: no puredata source unpacked" >&2; exit 1; }
mv "$src" "$dest/source"
