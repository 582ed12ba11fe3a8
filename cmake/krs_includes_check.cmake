# cmake -DFROM=<folder> -DINTO=<folder> -DALLOWED=<header;...> -P krs_includes_check.cmake
#
# Fails when a source or header of FROM (a path from the top of the tree,
# its subfolders included) includes a header of INTO other than those
# ALLOWED: the layering test of what one layer may see of another, over
# every include the folder holds, whether or not it builds.
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE _files ${TOP}/${FROM}/*.h ${TOP}/${FROM}/*.cpp ${TOP}/${FROM}/*.inc)
set(_bad "")
foreach(_f ${_files})
  file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${INTO}/")
  foreach(_l ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" _h "${_l}")
    if(NOT _h IN_LIST ALLOWED)
      file(RELATIVE_PATH _rel ${TOP} ${_f})
      list(APPEND _bad "${_rel}: ${_h}")
    endif()
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n  " _text)
  message(FATAL_ERROR "${FROM} includes from ${INTO} more than ${ALLOWED}:\n  ${_text}")
endif()
