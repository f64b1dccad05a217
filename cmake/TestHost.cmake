# The host this build's tests run in, LOOMWORK_TEST_HOST, which each
# configure preset of CMakePresets.json sets:
#
#   pd     the machine's own Pd (Debian's puredata-core)
#   pd64   a Pd with 64-bit floats, built from Debian's Pd source into
#          pd-host/ (scripts/build-pd.sh --double)
#   qemu   Debian's own Pd of the target's architecture, unpacked into
#          pd-host/root (scripts/fetch-pd-root.sh) and run under the
#          toolchain's qemu-user emulator
#   wine   Pd for Windows (Pd64 for Windows in a double build), built from
#          Debian's Pd source into pd-host/ (scripts/build-pd.sh --windows)
#          and run under wine in a private prefix (scripts/test-host.sh
#          starts and stops it around the tests)
#   libpd  libpd for several instances on several threads, built from
#          Debian's Pd source into libpd/ (scripts/build-libpd.sh), with
#          ThreadSanitizer in a LOOMWORK_TSAN build
#   none   no Pd: the binaries and packages are checked by their files
#
# The host is made ready here, at configure time, in the build folder; each
# script keeps what it made and returns at once when run again. What the
# scripts need is installed by scripts/install-deps.sh (make does it).
#
# Configured without a preset, a build's tests run in the machine's Pd, a
# multi-instance build's in libpd, a double build's in pd64, and a cross
# build is checked by its files.
if(LOOMWORK_MULTI_INSTANCE)
  set(default_host libpd)
elseif(CMAKE_CROSSCOMPILING)
  set(default_host none)
elseif(LOOMWORK_FLOATSIZE EQUAL 64)
  set(default_host pd64)
else()
  set(default_host pd)
endif()
set(LOOMWORK_TEST_HOST ${default_host} CACHE STRING "Where the tests run: pd, pd64, qemu, wine, libpd or none")
set_property(CACHE LOOMWORK_TEST_HOST PROPERTY STRINGS pd pd64 qemu wine libpd none)
if(NOT LOOMWORK_TEST_HOST MATCHES "^(pd|pd64|qemu|wine|libpd|none)$")
  message(FATAL_ERROR "LOOMWORK_TEST_HOST must be pd, pd64, qemu, wine, libpd or none, not ${LOOMWORK_TEST_HOST}")
endif()

set(pd_host_dir ${CMAKE_BINARY_DIR}/pd-host)

# run_host_script(<script> <args...>): one of the scripts that make a host.
function(run_host_script script)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/${script} ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(LOOMWORK_TEST_HOST STREQUAL "pd64")
  run_host_script(build-pd.sh --double ${pd_host_dir})
  set(PD_EXECUTABLE ${pd_host_dir}/bin/pd CACHE FILEPATH "Pd that runs the host tests")
elseif(LOOMWORK_TEST_HOST STREQUAL "wine")
  if(LOOMWORK_FLOATSIZE EQUAL 64)
    run_host_script(build-pd.sh --windows --double ${pd_host_dir})
    set(PD_LIBRARY ${pd_host_dir}/bin/pd64.dll CACHE FILEPATH "Pd64 for Windows' library")
  else()
    run_host_script(build-pd.sh --windows ${pd_host_dir})
    set(PD_LIBRARY ${pd_host_dir}/bin/pd.dll CACHE FILEPATH "Pd for Windows' library")
  endif()
  set(PD_INCLUDE_DIR ${pd_host_dir}/source/src CACHE PATH "Folder of m_pd.h")
  set(PD_EXECUTABLE ${pd_host_dir}/bin/pd.exe CACHE FILEPATH "Pd that runs the host tests")
elseif(LOOMWORK_TEST_HOST STREQUAL "qemu")
  if(NOT CROSS_DEB_ARCH)
    message(FATAL_ERROR "LOOMWORK_TEST_HOST qemu needs a toolchain file that sets CROSS_DEB_ARCH")
  endif()
  run_host_script(fetch-pd-root.sh ${CROSS_DEB_ARCH} ${pd_host_dir})
elseif(LOOMWORK_TEST_HOST STREQUAL "libpd")
  if(LOOMWORK_TSAN)
    run_host_script(build-libpd.sh --tsan ${CMAKE_BINARY_DIR}/libpd)
  else()
    run_host_script(build-libpd.sh ${CMAKE_BINARY_DIR}/libpd)
  endif()
  set(LOOMWORK_LIBPD_DIR ${CMAKE_BINARY_DIR}/libpd CACHE PATH "Folder of scripts/build-libpd.sh's libpd build")
endif()
