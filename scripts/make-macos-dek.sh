#!/bin/sh
# Joins the macOS builds of one float size, one build a processor, into one
# universal file per object with llvm-lipo, and packs them as a deken
# package for each build's processor (its LOOMWORK_DEK_PLATFORM) in OUTDIR.
# Each package holds the universal files, so either serves a Mac of the
# other kind too; there is one per processor because deken searches by it.
# The first build's library folder, installed into its dek/stage, takes
# the universal files.
#   scripts/make-macos-dek.sh OUTDIR BUILD...
set -e
[ $# -ge 2 ] || { echo "usage: $0 OUTDIR BUILD..." >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
out=$1
shift
cache_entry() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
first=$1
stage=$first/dek/stage
llvm=$(cache_entry "$first" LOOMWORK_LLVM_BIN)
version=$(cache_entry "$first" CMAKE_PROJECT_VERSION)
rm -rf "$stage"
cmake --install "$first" --prefix "$stage" >/dev/null
for binary in "$first"/loomwork/*.d_fat "$first"/loomwork/*.darwin-fat-64.so; do
    [ -f "$binary" ] || continue
    name=$(basename "$binary")
    slices=$(for build in "$@"; do echo "$build/loomwork/$name"; done)
    # One slice a line, so that folder names may hold spaces.
    IFS='
'
    "$llvm/llvm-lipo" -create $slices -output "$stage/loomwork/$name"
    unset IFS
done
for build in "$@"; do
    python3 "$src/scripts/make-dek.py" --version "$version" --objects "$src/help/loomwork-objects.txt" \
        "$(cache_entry "$build" LOOMWORK_DEK_PLATFORM)" "$stage/loomwork" "$out"
done
