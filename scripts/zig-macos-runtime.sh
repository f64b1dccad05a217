#!/bin/sh
# Makes zig ready in TOOLS/zig (scripts/fetch-zig.sh) and has it build its
# libc++, libc++abi and compiler-rt for TARGET (aarch64-macos.11.0 or
# x86_64-macos.11.0) as its own linker would take them for an optimized
# build, kept in TOOLS/zig-cache. Prints the three archives, separated by
# semicolons (the run that builds them also prints their "ar" lines). zig
# compiles on as many threads as the process may use processors: $JOBS
# of them.
#   scripts/zig-macos-runtime.sh TOOLS TARGET
set -e
[ $# -eq 2 ] || { echo "usage: $0 TOOLS TARGET" >&2; exit 2; }
mkdir -p "$1"
tools=$(cd "$1" && pwd)
target=$2
jobs=${JOBS:-2}
"$(dirname "$0")/fetch-zig.sh" "$tools/zig" >&2
export ZIG_GLOBAL_CACHE_DIR="$tools/zig-cache" ZIG_LOCAL_CACHE_DIR="$tools/zig-cache"
printf 'void loomwork_runtime(void) {}\n' >"$tools/runtime.c"
libs=$(taskset -c "0-$((jobs - 1))" "$tools/zig/zig" build-lib -dynamic -target "$target" -O ReleaseFast -lc++ \
    "$tools/runtime.c" -femit-bin="$tools/runtime-$target.dylib" --verbose-link 2>&1 |
    grep '^zig ld ' | tr ' ' '\n' | grep -E '/lib(c\+\+|c\+\+abi|compiler_rt)\.a$' | tr '\n' ';')
[ "$(echo "$libs" | tr ';' '\n' | grep -c .)" = 3 ] ||
    { echo "zig-macos-runtime.sh: no C++ runtime from zig for $target" >&2; exit 1; }
printf '%s' "$libs"
