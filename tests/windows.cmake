# The Windows build's tests, run on the build machine: Pd for Windows and
# the test programs under wine, in the private prefix that
# scripts/wine-prefix.sh makes ready. Included by tests/CMakeLists.txt,
# which runs the host and help tests with the settings made here.
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(LOOMWORK_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
  "wine prefix the tests run in, made ready by scripts/wine-prefix.sh")
set(WINE_TEST_ENV
  "WINEPREFIX=${LOOMWORK_WINEPREFIX}" "WINEARCH=win64" "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")
set(HOST_TEST_ENV ${WINE_TEST_ENV})
set(EMULATOR_ENV ${WINE_TEST_ENV})
# Generous: a wine process can take seconds to start on a loaded machine.
set(PD_RUN_TIMEOUT 300)
set(PD_TEST_TIMEOUT 400)
# Pd for Windows marks every start in the registry ("loading" under
# HKCU\Software\Pure-Data) and clears the mark once started; a Pd that finds
# the mark set says it "seems to have crashed on startup". Two Pds starting
# at once in one prefix would see each other's mark, so they run one at a
# time.
set(PD_TEST_PROPERTIES RESOURCE_LOCK wine_pd_registry)

# A preloaded rand() cannot reach into a Windows process: the host tests
# that script the engine's draws run on Linux only.
set(NEEDS_SCRIPTED_DRAWS)
file(GLOB env_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/*.env)
foreach(env_file ${env_files})
  file(READ ${env_file} env_text)
  if(env_text MATCHES "(^|\n)[ \t]*LOOMWORK_RAND[ \t]*=")
    get_filename_component(name ${env_file} NAME_WE)
    list(APPEND NEEDS_SCRIPTED_DRAWS ${name})
  endif()
endforeach()
list(JOIN NEEDS_SCRIPTED_DRAWS " " skipped)
message(STATUS "Host tests not run under wine (they script rand()): ${skipped}")
set(NOT_UNDER_WINE ${NEEDS_SCRIPTED_DRAWS})
# Reads Linux devices by their paths.
list(APPEND NOT_UNDER_WINE formloom_file_device)
# Makes allocations fail through a preload.
list(APPEND NOT_UNDER_WINE formloom_out_of_memory formloom_out_of_memory_commit)
# Fail calls through a preload, or run Pd under a file size limit.
list(APPEND NOT_UNDER_WINE formloom_file_faults formloom_file_size_limit)

# Each external exports its setup function and nothing else, and needs
# only Windows' own DLLs and the host's pd.dll (pd64.dll for a double
# build); its name and class registration are those of its float size.
foreach(external beatloom formloom)
  add_test(NAME windows.${external}_dll_tables
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows_dll_tables.py
      --objdump ${CMAKE_OBJDUMP} --export ${external}_setup --floatsize ${LOOMWORK_FLOATSIZE}
      $<TARGET_FILE:${external}>)
endforeach()

# The engine's Windows-only code (the same in a double build, which does
# not repeat it).
if(NOT DOUBLE)
  add_executable(home_directory_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/home_directory_test.cpp)
  target_link_libraries(home_directory_test PRIVATE rhythmEngine)
  add_test(NAME windows.home_directory COMMAND home_directory_test)
  set_tests_properties(windows.home_directory PROPERTIES ENVIRONMENT "${WINE_TEST_ENV}"
    TIMEOUT ${PD_TEST_TIMEOUT})
endif()


# The number reader, whose C library differs here: its unit test, with
# GoogleTest built from Debian's source by the same compiler.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
add_executable(number_text_test ${CMAKE_CURRENT_SOURCE_DIR}/unit/number_text_test.cpp)
target_link_libraries(number_text_test PRIVATE structureStore gtest gtest_main)
add_test(NAME windows.number_text COMMAND number_text_test)
set_tests_properties(windows.number_text PROPERTIES ENVIRONMENT "${WINE_TEST_ENV}" TIMEOUT ${PD_TEST_TIMEOUT})
