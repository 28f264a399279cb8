# clang++ for the `clang` preset. Without it, configuring stops here and names the Debian
# package to install, before anything of the failed attempt is cached: once it is installed,
# the same command configures.
include(${CMAKE_CURRENT_LIST_DIR}/Refuse.cmake)
set(CMAKE_CXX_COMPILER clang++)  # first: a refusal leaves CMake a compiler to name
find_program(IDEALGAZ_CLANGXX clang++)
if(NOT IDEALGAZ_CLANGXX)
  idealgaz_refuse("The clang preset needs clang++: apt-get install clang")
endif()
