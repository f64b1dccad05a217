# Cross build for 64-bit ARM (arm64) with Debian's g++-aarch64-linux-gnu.
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_QEMU qemu-aarch64-static)
# Debian's name of the architecture, whose Pd the tests run under qemu.
set(CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
