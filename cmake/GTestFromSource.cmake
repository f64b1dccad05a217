# GoogleTest built from its source, LOOMWORK_GTEST_SOURCE (Debian's
# /usr/src/googletest), with this build's C++ compiler and flags, for a
# build whose C++ library is not the one Debian's libgtest was built for
# (the libcxx preset). It is built and installed into googletest/ in the
# build folder when first configured, and kept; find_package(GTest) finds
# it there.
set(gtest_prefix ${CMAKE_BINARY_DIR}/googletest)
if(NOT EXISTS ${gtest_prefix}/lib/cmake/GTest/GTestConfig.cmake)
  set(gtest_build ${CMAKE_BINARY_DIR}/googletest-build)
  set(jobs $ENV{JOBS})
  if(NOT jobs)
    set(jobs 2)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${LOOMWORK_GTEST_SOURCE} -B ${gtest_build}
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX=${gtest_prefix}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${gtest_build} -j ${jobs} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${gtest_build} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(GTest_DIR ${gtest_prefix}/lib/cmake/GTest CACHE PATH "GoogleTest built from source for this build" FORCE)
