# Tests of the Windows build, run on the build machine: the externals'
# import and export tables, and the host and help tests in Pd for Windows
# under wine (see scripts/wine-prefix.sh for the prefix).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(LOOMWORK_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
  "wine prefix the tests run in, made ready by scripts/wine-prefix.sh")
set(WINE_TEST_ENV
  "WINEPREFIX=${LOOMWORK_WINEPREFIX}" "WINEARCH=win64" "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml=")
# Pd for Windows marks every start in the registry ("loading" under
# HKCU\Software\Pure-Data) and clears the mark once started; a Pd that finds
# the mark set says it "seems to have crashed on startup". Two Pds starting
# at once in one prefix would see each other's mark, so they run one at a
# time.
set(WINE_PD_LOCK wine_pd_registry)

# Each external exports its setup function and nothing else, and needs
# only Windows' own DLLs and the host's pd.dll.
foreach(external beatloom formloom)
  add_test(NAME windows.${external}_dll_tables
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows_dll_tables.py
      --objdump ${CMAKE_OBJDUMP} --export ${external}_setup $<TARGET_FILE:${external}>)
endforeach()

# The engine's Windows-only code, run under wine.
add_executable(home_directory_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/home_directory_test.cpp)
target_link_libraries(home_directory_test PRIVATE rhythmEngine)
target_link_options(home_directory_test PRIVATE -static-libstdc++ -static-libgcc -static)
add_test(NAME windows.home_directory COMMAND ${WINE64} $<TARGET_FILE:home_directory_test>)
set_tests_properties(windows.home_directory PROPERTIES ENVIRONMENT "${WINE_TEST_ENV}" TIMEOUT 400)

# A preloaded rand() cannot reach into a Windows process: the host tests
# that script the engine's draws run on Linux only.
set(NEEDS_SCRIPTED_DRAWS)
file(GLOB HOST_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/*.pd)
foreach(patch ${HOST_PATCHES})
  get_filename_component(name ${patch} NAME_WE)
  set(env_file ${CMAKE_CURRENT_SOURCE_DIR}/host/${name}.env)
  if(EXISTS ${env_file})
    file(READ ${env_file} env_text)
    if(env_text MATCHES "(^|\n)[ \t]*LOOMWORK_RAND[ \t]*=")
      list(APPEND NEEDS_SCRIPTED_DRAWS ${name})
      continue()
    endif()
  endif()
  add_test(NAME host.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_pd_test.py
      --launcher ${WINE64} --pd ${PD_EXECUTABLE} --lib ${LOOMWORK_STAGE} --timeout 300 ${patch})
  set_tests_properties(host.${name} PROPERTIES ENVIRONMENT "${WINE_TEST_ENV}" TIMEOUT 400
    RESOURCE_LOCK ${WINE_PD_LOCK})
endforeach()
list(JOIN NEEDS_SCRIPTED_DRAWS " " skipped)
message(STATUS "Host tests not run under wine (they script rand()): ${skipped}")

foreach(help ${HELP_PATCHES})
  get_filename_component(name ${help} NAME_WE)
  add_test(NAME help.${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_pd_test.py
      --launcher ${WINE64} --pd ${PD_EXECUTABLE} --lib ${LOOMWORK_STAGE} --timeout 300
      --expected ${CMAKE_CURRENT_SOURCE_DIR}/help/${name}.expected
      --send "pd quit" ${LOOMWORK_STAGE}/${name}.pd)
  set_tests_properties(help.${name} PROPERTIES ENVIRONMENT "${WINE_TEST_ENV}" TIMEOUT 400
    RESOURCE_LOCK ${WINE_PD_LOCK})
endforeach()
