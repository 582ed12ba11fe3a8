# The layers of the driver as libraries.
#
# Each folder of the layout builds one OBJECT library krs_<name>_obj (the
# deliverables take every object) and one STATIC library krs_<name> of the
# same objects (the tests link the layers they test).  A layer's sources see
# only the headers of the folders the layering lets it use: there is no
# repo-wide include directory; each layer gets a staging directory in the
# build tree that holds, for each folder it may use, links to that folder's
# headers.  An include of a folder above it (odbc/ including "exec/...")
# finds no file and the build stops.  Only drv_jdbc/ sees the JNI headers.

set(KRS_LAYERS "")

# krs_stage(<dir> <folder>... [ONLY <folder> <header>...] [OWN <folder>]): a
# staging include directory exposing the headers (*.h, *.inc) directly in
# each folder, under the folder's own path; of the folder after ONLY, just the
# headers named (paths from the top of the tree).  The headers a room keeps
# for itself (KRS_INSIDE_HEADERS, paths from the top) are staged only for
# the folder after OWN, the room itself.
function(krs_stage dir)
  cmake_parse_arguments(S "" "OWN" "ONLY" ${ARGN})
  set(_only_unit "")
  set(_only_hdrs "")
  if(S_ONLY)
    list(POP_FRONT S_ONLY _only_unit)
    foreach(_h ${S_ONLY})
      list(APPEND _only_hdrs ${CMAKE_SOURCE_DIR}/${_h})
    endforeach()
  endif()
  file(REMOVE_RECURSE ${dir})
  foreach(_unit ${S_UNPARSED_ARGUMENTS})
    if(_unit STREQUAL _only_unit)
      set(_hdrs ${_only_hdrs})
    else()
      file(GLOB _hdrs CONFIGURE_DEPENDS
           ${CMAKE_SOURCE_DIR}/${_unit}/*.h ${CMAKE_SOURCE_DIR}/${_unit}/*.inc)
      if(NOT _unit STREQUAL S_OWN)
        foreach(_h ${KRS_INSIDE_HEADERS})
          list(REMOVE_ITEM _hdrs ${CMAKE_SOURCE_DIR}/${_h})
        endforeach()
      endif()
    endif()
    file(MAKE_DIRECTORY ${dir}/${_unit})
    foreach(_h ${_hdrs})
      get_filename_component(_n ${_h} NAME)
      file(CREATE_LINK ${_h} ${dir}/${_unit}/${_n} SYMBOLIC)
    endforeach()
    # clang-tidy checks a staged header by the folder's own rules (a room of
    # a folder by the nearest rules above it, its folder's).
    set(_rules ${_unit})
    while(NOT EXISTS ${CMAKE_SOURCE_DIR}/${_rules}/.clang-tidy AND _rules MATCHES "/")
      get_filename_component(_rules ${_rules} DIRECTORY)
    endwhile()
    if(EXISTS ${CMAKE_SOURCE_DIR}/${_rules}/.clang-tidy)
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${_rules}/.clang-tidy ${dir}/${_unit}/.clang-tidy SYMBOLIC)
    endif()
  endforeach()
endfunction()

# krs_layer(<name> <folder> [USES <layer>...] [EXCLUDE <file>...]
#           [ONLY <layer> <header>...] [ROOMS <room>...]): the layer of one
# folder; it may include its own headers and those of the layers it uses
# (give the whole list, lowest last) and links them.  EXCLUDE leaves sources
# of the folder out (they belong to another target); ONLY limits what it
# sees of one layer it uses to the headers named.
#
# ROOMS (lowest first) are sub-folders of the folder, each built as a staged
# sub-layer of its own, krs_<name>_<room>_obj: a room's sources see its own
# headers, those of the rooms below it (but the headers each keeps for
# itself, KRS_INSIDE_HEADERS) and the layers the folder uses; an include of a
# room above, or of another room's insides, finds no file.  The folder's own sources (and its
# extra.cmake) see every room.  The layer's objects and its STATIC library
# hold every room's objects (KRS_OBJECTS_OF_<name>; KRS_TARGETS_OF_<name>
# names the object libraries).
function(krs_layer name folder)
  cmake_parse_arguments(L "" "" "USES;EXCLUDE;ONLY;ROOMS" ${ARGN})
  set(_units "")
  set(_libs "")
  foreach(_u ${L_USES})
    list(APPEND _units ${KRS_FOLDER_OF_${_u}})
    list(APPEND _libs krs_${_u})
  endforeach()
  set(_only "")
  if(L_ONLY)
    list(POP_FRONT L_ONLY _only_layer)
    set(_only ONLY ${KRS_FOLDER_OF_${_only_layer}} ${L_ONLY})
  endif()

  set(_targets "")
  set(_objects "")
  set(_rooms_below "")
  foreach(_r ${L_ROOMS})
    list(APPEND _rooms_below ${folder}/${_r})
    file(GLOB _rsrc CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${folder}/${_r}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/${_r}/*.c)
    set(_rstage ${CMAKE_BINARY_DIR}/layers/${name}_${_r})
    krs_stage(${_rstage} ${_rooms_below} ${_units} ${_only} OWN ${folder}/${_r})
    add_library(krs_${name}_${_r}_obj OBJECT ${_rsrc})
    target_include_directories(krs_${name}_${_r}_obj PRIVATE ${_rstage})
    list(APPEND _targets krs_${name}_${_r}_obj)
    list(APPEND _objects $<TARGET_OBJECTS:krs_${name}_${_r}_obj>)
    set(KRS_STAGE_OF_${name}_${_r} ${_rstage} PARENT_SCOPE)
  endforeach()

  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  foreach(_x ${L_EXCLUDE})
    list(REMOVE_ITEM _src ${CMAKE_SOURCE_DIR}/${folder}/${_x})
  endforeach()
  set(_stage ${CMAKE_BINARY_DIR}/layers/${name})
  krs_stage(${_stage} ${folder} ${_rooms_below} ${_units} ${_only})

  set(target krs_${name}_obj)
  add_library(${target} OBJECT ${_src})
  target_include_directories(${target} PRIVATE ${_stage})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/extra.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/extra.cmake)
  endif()
  list(APPEND _targets ${target})
  list(APPEND _objects $<TARGET_OBJECTS:${target}>)
  add_library(krs_${name} STATIC ${_objects})
  target_link_libraries(krs_${name} PUBLIC ${_libs} Threads::Threads ${CMAKE_DL_LIBS})

  set(KRS_FOLDER_OF_${name} ${folder} ${_rooms_below} PARENT_SCOPE)
  set(KRS_STAGE_OF_${name} ${_stage} PARENT_SCOPE)
  set(KRS_TARGETS_OF_${name} ${_targets} PARENT_SCOPE)
  set(KRS_OBJECTS_OF_${name} ${_objects} PARENT_SCOPE)
  set(KRS_LAYERS ${KRS_LAYERS} ${name} PARENT_SCOPE)
endfunction()

# krs_layering_probe(<name> <layer> <header> <should-build>): a test that
# compiles one include as a source of the layer would (header: a quoted path
# or <system header>).  A backwards include must fail for want of the file;
# an allowed one must build.
function(krs_layering_probe name layer header ok)
  set(_src ${CMAKE_BINARY_DIR}/layers/probes/${name}.cpp)
  file(WRITE ${_src} "// Layering probe: a source of ${layer} including ${header}.\n#include ${header}\n")
  add_library(probe_${name} OBJECT EXCLUDE_FROM_ALL ${_src})
  target_include_directories(probe_${name} PRIVATE ${KRS_STAGE_OF_${layer}})
  if(layer MATCHES "^jdbc(_|$)")
    target_include_directories(probe_${name} PRIVATE ${JNI_INCLUDE_DIRS})
  endif()
  add_test(NAME layering_${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target probe_${name})
  set_tests_properties(layering_${name} PROPERTIES LABELS "unit;layering" RUN_SERIAL TRUE)
  if(NOT ok)
    string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" _path "${header}")
    set_tests_properties(layering_${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${_path}: No such file or directory")
  endif()
endfunction()
