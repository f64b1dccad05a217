# The tests of a double-precision build (LOOMWORK_FLOATSIZE 64), included
# by tests/CMakeLists.txt before it sets up the host tests. The amd64 build
# runs them in the double-precision Pd that scripts/build-pd.sh --double
# builds (make build-double), the Windows build in Pd64 for Windows under
# wine; the ARM builds have no Pd of theirs with 64-bit floats (their test
# host is none), and check their binaries and package statically.
#
# What the double build does not repeat: the unit tests, the engine's
# phrase times and the memory test check code that includes no m_pd.h and
# is the same in both builds.

# Host tests whose console shows single-precision rounding that is not what
# they test; they run in the single-precision builds only:
# - beatloom_scripted_rhythm prints [timer]'s float, which a double Pd
#   rounds otherwise;
# - formloom_playback posts the phrase number 1e30 as Pd's float holds it.
# Host tests where the difference is the point have a second expectation,
# NAME.expected-64, used here instead of NAME.expected: formloom_nan
# (pitches beyond the single-precision range), formloom_file_roundtrip
# (1e38 times 10 is finite), formloom_precision (16777217, 0.1, 1e-39),
# beatloom_precision (creation arguments and seeds beyond 2^24),
# formloom_keep (the store kept in the patch holds doubles in full).
set(SINGLE_PRECISION_ONLY beatloom_scripted_rhythm formloom_playback)

# The host is double: numbers only a double holds survive in it, and both
# double externals load (tests/double/double_host.pd).
if(PD_HOST)
  add_host_test(double.host_is_double run_pd_test.py --lib ${LOOMWORK_STAGE}
    --timeout ${PD_RUN_TIMEOUT} ${CMAKE_CURRENT_SOURCE_DIR}/double/double_host.pd)
endif()

# A single-precision build of both externals, from the same sources, under
# the names this host looks for, in a folder of its own: loaded into the
# double host, Pd refuses its classes, and the runner must fail the same
# patch with "couldn't create" instead of passing it.
if(LINUX_PD)
  set(single_stage ${CMAKE_BINARY_DIR}/single-precision)
  foreach(external beatloom formloom)
    add_library(${external}_single MODULE ${CMAKE_SOURCE_DIR}/${external}/${external}.cpp)
    target_include_directories(${external}_single PRIVATE ${PD_INCLUDE_DIR})
    set_target_properties(${external}_single PROPERTIES OUTPUT_NAME ${external} PREFIX ""
      SUFFIX .pd_linux LIBRARY_OUTPUT_DIRECTORY ${single_stage})
  endforeach()
  target_link_libraries(beatloom_single PRIVATE rhythmEngine glueHelpers)
  target_link_libraries(formloom_single PRIVATE structureStore glueHelpers)
  target_include_directories(formloom_single PRIVATE ${PD_CANVAS_INCLUDE_DIR})
  add_host_test(double.single_precision_build_fails run_pd_test.py
    --lib ${single_stage} --timeout ${PD_RUN_TIMEOUT}
    --expected ${CMAKE_CURRENT_SOURCE_DIR}/double/double_host.expected
    ${CMAKE_CURRENT_SOURCE_DIR}/double/double_host.pd
    PROPERTIES PASS_REGULAR_EXPRESSION
      "FAIL: an object couldn't be created.*refusing to load 32bit-float object 'beatloom' into 64bit-float Pd")
endif()
