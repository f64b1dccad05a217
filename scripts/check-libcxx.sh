#!/bin/sh
# Builds the whole project and its tests with clang and libc++ (LLVM's C++
# library, the one macOS has) in DIR, and runs every test there. GoogleTest
# is built from Debian's source (/usr/src/googletest) against libc++ into
# DIR/googletest; the benchmarks are left out. The externals carry libc++
# and libc++abi linked in, as the Linux builds carry libstdc++, so they load
# into Debian's Pd.
#   scripts/check-libcxx.sh DIR [WERROR]
set -e
[ $# -ge 1 ] || { echo "usage: $0 DIR [WERROR]" >&2; exit 2; }
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
werror=${2:-OFF}
jobs=${JOBS:-2}
libcxx="-stdlib=libc++"
if [ ! -f "$dir/googletest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$dir/googletest-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_FLAGS="$libcxx" \
        -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$dir/googletest" >/dev/null
    cmake --build "$dir/googletest-build" -j "$jobs"
    cmake --install "$dir/googletest-build" >/dev/null
fi
cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLOOMWORK_WERROR="$werror" -DLOOMWORK_BENCH=OFF \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$libcxx" -DCMAKE_EXE_LINKER_FLAGS="$libcxx" \
    -DCMAKE_MODULE_LINKER_FLAGS="$libcxx -static-libstdc++ -Wl,-Bstatic -lc++abi -Wl,-Bdynamic -Wl,--gc-sections" \
    -DCMAKE_SHARED_LINKER_FLAGS="$libcxx" -DGTest_DIR="$dir/googletest/lib/cmake/GTest"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
