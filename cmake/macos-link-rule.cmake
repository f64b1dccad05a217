# The link rule of a macOS bundle (cmake/toolchain-zig-macos.cmake): LLVM's
# Mach-O linker, zig's C++ runtime linked in, and zig's libSystem stub for
# macOS 11.0; whatever else is undefined Pd supplies at load time. -S leaves
# out the debug map, which names the build folder's object files.
get_filename_component(zig_dir ${LOOMWORK_ZIG} DIRECTORY)
list(JOIN LOOMWORK_MACOS_RUNTIME " " runtime)
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "${LOOMWORK_LLVM_BIN}/ld64.lld -arch ${LOOMWORK_MACOS_CPU} -bundle -undefined dynamic_lookup -dead_strip -S -platform_version macos 11.0 11.0 <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> ${runtime} ${zig_dir}/lib/libc/darwin/libSystem.11.tbd")
