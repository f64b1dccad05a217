# Run at the end of `cmake --install`: says how a patch reaches the objects
# in the folder just installed. Pd resolves a relative [declare -path] only
# against the patch's own folder and its standard folders, so any other
# folder has to be named in full.
set(folder "${CMAKE_INSTALL_PREFIX}")
get_filename_component(folder "${folder}" ABSOLUTE)
set(standard
  "$ENV{HOME}/.local/lib/pd/extra"
  "$ENV{HOME}/pd-externals"
  "/usr/local/lib/pd-externals"
  "/usr/lib/pd/extra"
  "/usr/lib/puredata/extra")
set(is_standard FALSE)
foreach(dir ${standard})
  get_filename_component(dir "${dir}" ABSOLUTE)
  if(folder STREQUAL dir)
    set(is_standard TRUE)
  endif()
endforeach()
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  set(where " (staged under $ENV{DESTDIR})")
endif()
if(is_standard)
  message(STATUS "loomwork is installed in ${folder}/loomwork${where}. "
    "${folder} is one of Pd's standard folders: reach the objects from a patch "
    "with [declare -path loomwork] or as [loomwork/beatloom].")
else()
  message(STATUS "loomwork is installed in ${folder}/loomwork${where}. "
    "${folder} is not one of Pd's standard folders: reach the objects from a patch "
    "with [declare -path ${folder}/loomwork], or add that folder to Pd's search path "
    "(File > Preferences > Path).")
endif()
