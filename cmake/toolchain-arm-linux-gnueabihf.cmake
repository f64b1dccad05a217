# Cross build for arm-linux-gnueabihf with Debian's cross compiler
# (g++-arm-linux-gnueabihf). The project's own flags, -ffp-contract=off
# above all, apply as in the native build: ARM compilers would otherwise
# fuse multiply-adds, and the rhythm would drift from the one played on
# amd64.
set(CMAKE_SYSTEM_NAME Linux)
# As uname -m reports it on a Raspberry Pi running a 32-bit system.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# GCC notes where argument passing changed in GCC 7.1 (-Wpsabi); that only
# matters beside code from older compilers, and none is linked in.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Pd's m_pd.h is the same for every architecture: the host's copy serves.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# Test programs of this architecture run under user-mode emulation, with
# the cross compiler's own C and C++ libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/arm-linux-gnueabihf)
