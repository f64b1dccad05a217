# Cross build for 32-bit ARM (armv7, hard float) with Debian's
# g++-arm-linux-gnueabihf.
set(CROSS_TRIPLE arm-linux-gnueabihf)
# As uname -m reports it on a Raspberry Pi running a 32-bit system.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CROSS_QEMU qemu-arm-static)
# Debian's name of the architecture, whose Pd the tests run under qemu.
set(CROSS_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
