# idealgaz_refuse(MESSAGE...): stops configuring from a toolchain file, with MESSAGE alone.
# A toolchain file is read before CMake looks for the build program, so stopping there would
# add "unable to find a build program corresponding to Ninja"; it is looked for first, as
# CMake itself would.
function(idealgaz_refuse)
  if(CMAKE_GENERATOR MATCHES "Ninja" AND NOT CMAKE_MAKE_PROGRAM)
    find_program(CMAKE_MAKE_PROGRAM NAMES ninja-build ninja samu NAMES_PER_DIR
      DOC "Program used to build from build.ninja files.")
  endif()
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()
