# What the Linux cross builds share, for the toolchain file that includes it
# after setting CROSS_TRIPLE (the Debian cross compilers' prefix),
# CMAKE_SYSTEM_PROCESSOR and CROSS_QEMU (the user-mode emulator). The
# project's own flags, -ffp-contract=off above all, apply as in the native
# build: ARM compilers would otherwise fuse multiply-adds, and the rhythm
# would drift from the one played on amd64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
# GCC notes where argument passing changed in GCC 7.1 (-Wpsabi); that only
# matters beside code from older compilers, and none is linked in.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Pd's m_pd.h is the same for every architecture: the host's copy serves.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
# Test programs of this architecture run under user-mode emulation, with
# the cross compiler's own C and C++ libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L /usr/${CROSS_TRIPLE})
