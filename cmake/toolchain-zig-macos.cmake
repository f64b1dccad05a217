# Cross-compiling for macOS 11.0 and later, one processor a build, with zig's
# clang, macOS headers and libc++, and LLVM's Mach-O linker. The processor
# (arm64 or x86_64) and the tools come from scripts/build-macos.sh:
#   -DLOOMWORK_MACOS_CPU=arm64 -DLOOMWORK_ZIG=.../zig -DLOOMWORK_LLVM_BIN=...
#   -DLOOMWORK_MACOS_RUNTIME="libc++.a;libc++abi.a;libcompiler_rt.a"
# The externals are bundles linked by ld64.lld against zig's libSystem
# stub, with the C++ runtime linked in and only their setup function
# exported; Pd's functions are looked up when Pd loads them.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${LOOMWORK_MACOS_CPU})
set(CMAKE_OSX_ARCHITECTURES ${LOOMWORK_MACOS_CPU})
set(CMAKE_OSX_SYSROOT "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  LOOMWORK_MACOS_CPU LOOMWORK_ZIG LOOMWORK_LLVM_BIN LOOMWORK_MACOS_RUNTIME)

if(LOOMWORK_MACOS_CPU STREQUAL "arm64")
  set(zig_target aarch64-macos.11.0)
else()
  set(zig_target x86_64-macos.11.0)
endif()
set(CMAKE_CXX_COMPILER ${LOOMWORK_ZIG})
set(CMAKE_CXX_COMPILER_ARG1 "c++ -target ${zig_target}")
set(CMAKE_AR ${LOOMWORK_LLVM_BIN}/llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LOOMWORK_LLVM_BIN}/llvm-ranlib CACHE FILEPATH "")
# The compiler check links a program; a static library needs no linker.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The bundles' link rule, set once CMake's own rules for Darwin are in.
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/macos-link-rule.cmake)

# Nothing of the build machine's but Pd's headers and fast_float, which the
# build names itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(LOOMWORK_TESTS OFF CACHE BOOL "" FORCE)
set(LOOMWORK_BENCH OFF CACHE BOOL "" FORCE)
