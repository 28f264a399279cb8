# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu). Programs and tests
# run under qemu's user-mode emulator, with the target's libraries from its sysroot.
#
# Without the cross compiler, or without qemu where the tests are built, configuring stops here
# and names the Debian packages to install.
include(${CMAKE_CURRENT_LIST_DIR}/Refuse.cmake)
# The compilers first, so that a refusal below leaves CMake one to name. GoogleTest, built
# from its sources, wants a C compiler too.
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
find_program(IDEALGAZ_AARCH64_CXX aarch64-linux-gnu-g++)
if(NOT IDEALGAZ_AARCH64_CXX)
  idealgaz_refuse("The arm64 build needs the cross compiler aarch64-linux-gnu-g++: "
    "apt-get install g++-aarch64-linux-gnu")
endif()
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  find_program(IDEALGAZ_QEMU_AARCH64 qemu-aarch64)
  if(NOT IDEALGAZ_QEMU_AARCH64)
    idealgaz_refuse("The arm64 build's tests run under qemu-aarch64: apt-get install "
      "qemu-user (or configure with -DBUILD_TESTING=OFF)")
  endif()
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
