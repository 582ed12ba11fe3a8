# The driver's version, from the one place the build takes it: the project's
# version in the top CMakeLists.txt.  Included by krs_layer with `target` =
# krs_util_obj.
configure_file(${CMAKE_SOURCE_DIR}/cmake/krs_version.h.in
               ${CMAKE_BINARY_DIR}/generated/version/krs_version.h @ONLY)
target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/version)
