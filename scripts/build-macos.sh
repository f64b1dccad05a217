#!/bin/sh
# Cross-builds the macOS packages into DIR: for each float size (32, 64)
# the externals for arm64 and x86_64 (a CMake build each, DIR/FLOATSIZE-CPU,
# cmake/toolchain-zig-macos.cmake), joined by lipo into one universal file
# per object, and packed as a deken package for each processor in
# DIR/dek. zig comes into DIR/zig (scripts/fetch-zig.sh), its macOS C++
# runtime is built once into DIR/zig-cache. Pd's headers are Debian's, in
# /usr/include/pd (not /usr/include, whose C headers are glibc's).
#   scripts/build-macos.sh DIR [WERROR]
set -e
[ $# -ge 1 ] || { echo "usage: $0 DIR [WERROR]" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
werror=${2:-OFF}
jobs=${JOBS:-2}
"$src/scripts/fetch-zig.sh" "$dir/zig"
zig=$dir/zig/zig
llvm=$(llvm-config --bindir 2>/dev/null || echo /usr/lib/llvm-14/bin)
export ZIG_GLOBAL_CACHE_DIR="$dir/zig-cache" ZIG_LOCAL_CACHE_DIR="$dir/zig-cache"
version=$(sed -n 's/^project(loomwork VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

# zig's libc++, libc++abi and compiler-rt for a target, as its own linker
# would take them for an optimized build: the archives on its link line
# (the run that builds them also prints their "ar" lines). zig compiles
# on as many threads as the process may use processors: $JOBS of them.
runtime() {
    printf 'void loomwork_runtime(void) {}\n' >"$dir/runtime.c"
    taskset -c "0-$((jobs - 1))" "$zig" build-lib -dynamic -target "$1" -O ReleaseFast -lc++ "$dir/runtime.c" \
        -femit-bin="$dir/runtime-$1.dylib" --verbose-link 2>&1 |
        grep '^zig ld ' | tr ' ' '\n' | grep -E '/lib(c\+\+|c\+\+abi|compiler_rt)\.a$' | tr '\n' ';'
}

for floatsize in 32 64; do
    for cpu in arm64 x86_64; do
        case $cpu in arm64) target=aarch64-macos.11.0 ;; *) target=x86_64-macos.11.0 ;; esac
        libs=$(runtime $target)
        [ "$(echo "$libs" | tr ';' '\n' | grep -c .)" = 3 ] ||
            { echo "build-macos.sh: no C++ runtime from zig for $target" >&2; exit 1; }
        cmake -S "$src" -B "$dir/$floatsize-$cpu" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-zig-macos.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_WERROR="$werror" -DLOOMWORK_FLOATSIZE=$floatsize \
            -DLOOMWORK_MACOS_CPU=$cpu -DLOOMWORK_ZIG="$zig" -DLOOMWORK_LLVM_BIN="$llvm" \
            -DLOOMWORK_MACOS_RUNTIME="$libs" -DPD_INCLUDE_DIR=/usr/include/pd >"$dir/$floatsize-$cpu.configure.log" ||
            { cat "$dir/$floatsize-$cpu.configure.log"; exit 1; }
        cmake --build "$dir/$floatsize-$cpu" -j "$jobs" --target beatloom formloom
    done
    stage=$dir/stage-$floatsize
    rm -rf "$stage"
    cmake --install "$dir/$floatsize-arm64" --prefix "$stage" >/dev/null
    for binary in "$dir/$floatsize-arm64"/loomwork/*.d_fat "$dir/$floatsize-arm64"/loomwork/*.darwin-fat-64.so; do
        [ -f "$binary" ] || continue
        name=$(basename "$binary")
        "$llvm/llvm-lipo" -create "$binary" "$dir/$floatsize-x86_64/loomwork/$name" -output "$stage/loomwork/$name"
    done
    # One package per processor, as deken searches by it; each holds the
    # universal files, so either serves a Mac of the other kind too.
    for cpu in amd64 arm64; do
        python3 "$src/scripts/make-dek.py" --version "$version" --objects "$src/help/loomwork-objects.txt" \
            "Darwin-$cpu-$floatsize" "$stage/loomwork" "$dir/dek"
    done
done
