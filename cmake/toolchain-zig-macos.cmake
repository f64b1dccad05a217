# Cross-compiling for macOS 11.0 and later, one processor a build
# (LOOMWORK_MACOS_CPU: arm64 or x86_64, which the presets set), with zig's
# clang, macOS headers and libc++, and LLVM's Mach-O linker.
# The externals are bundles linked by ld64.lld against zig's libSystem
# stub, with the C++ runtime linked in and only their setup function
# exported; Pd's functions are looked up when Pd loads them.
#
# zig and its C++ runtime are made ready when the build is first
# configured, in LOOMWORK_MACOS_TOOLS (zig/, zig-cache/), by default the
# folder that holds the build folder, so that the builds side by side in
# it fetch zig once and share one cache (scripts/zig-macos-runtime.sh).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${LOOMWORK_MACOS_CPU})
set(CMAKE_OSX_ARCHITECTURES ${LOOMWORK_MACOS_CPU})
set(CMAKE_OSX_SYSROOT "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES
  LOOMWORK_MACOS_CPU LOOMWORK_MACOS_TOOLS LOOMWORK_ZIG LOOMWORK_LLVM_BIN LOOMWORK_MACOS_RUNTIME)

if(LOOMWORK_MACOS_CPU STREQUAL "arm64")
  set(zig_target aarch64-macos.11.0)
elseif(LOOMWORK_MACOS_CPU STREQUAL "x86_64")
  set(zig_target x86_64-macos.11.0)
else()
  message(FATAL_ERROR "LOOMWORK_MACOS_CPU must be arm64 or x86_64, not '${LOOMWORK_MACOS_CPU}'")
endif()

# Made again when the shared folder lost them since.
set(tools_ready ON)
foreach(file IN LISTS LOOMWORK_MACOS_RUNTIME LOOMWORK_ZIG)
  if(NOT EXISTS "${file}")
    set(tools_ready OFF)
  endif()
endforeach()
if(NOT LOOMWORK_MACOS_RUNTIME OR NOT tools_ready)
  get_filename_component(default_tools ${CMAKE_BINARY_DIR} DIRECTORY)
  set(LOOMWORK_MACOS_TOOLS ${default_tools} CACHE PATH "Folder of zig and its cache, shared by the macOS builds")
  set(LOOMWORK_ZIG ${LOOMWORK_MACOS_TOOLS}/zig/zig CACHE FILEPATH "zig, the macOS cross compiler")
  execute_process(COMMAND llvm-config --bindir OUTPUT_VARIABLE llvm_bin OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT llvm_bin)
    set(llvm_bin /usr/lib/llvm-14/bin)
  endif()
  set(LOOMWORK_LLVM_BIN ${llvm_bin} CACHE PATH "Folder of LLVM's ld64.lld, llvm-ar and llvm-lipo")
  # Builds configured at once wait for each other's fetch.
  file(MAKE_DIRECTORY ${LOOMWORK_MACOS_TOOLS})
  file(LOCK ${LOOMWORK_MACOS_TOOLS}/tools.lock)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig-macos-runtime.sh ${LOOMWORK_MACOS_TOOLS} ${zig_target}
    OUTPUT_VARIABLE runtime COMMAND_ERROR_IS_FATAL ANY)
  file(LOCK ${LOOMWORK_MACOS_TOOLS}/tools.lock RELEASE)
  string(REGEX REPLACE ";$" "" runtime "${runtime}")
  set(LOOMWORK_MACOS_RUNTIME "${runtime}" CACHE STRING "zig's libc++, libc++abi and compiler-rt archives for the target" FORCE)
endif()

# zig keeps what it compiles in the shared cache, at configure and at
# build time alike.
set(zig_env ZIG_GLOBAL_CACHE_DIR=${LOOMWORK_MACOS_TOOLS}/zig-cache ZIG_LOCAL_CACHE_DIR=${LOOMWORK_MACOS_TOOLS}/zig-cache)
set(ENV{ZIG_GLOBAL_CACHE_DIR} ${LOOMWORK_MACOS_TOOLS}/zig-cache)
set(ENV{ZIG_LOCAL_CACHE_DIR} ${LOOMWORK_MACOS_TOOLS}/zig-cache)
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${zig_env})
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
