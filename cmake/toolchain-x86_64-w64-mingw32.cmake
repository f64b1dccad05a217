# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads).
# The presets windows and double-windows of CMakePresets.json use it, with
# Pd for Windows built into the build folder to build against and to run
# the tests in (LOOMWORK_TEST_HOST wine, cmake/TestHost.cmake). Another Pd
# for Windows is named by PD_INCLUDE_DIR, PD_LIBRARY (its pd.dll) and
# PD_EXECUTABLE (its pd.exe).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C++ and thread runtimes, so that wine finds every
# DLL they need among its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under wine; the tests give it a private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
