# 64-bit Windows with Debian's MinGW-w64 cross compiler, posix thread model
# (g++-mingw-w64-x86-64-posix). Programs and tests run under wine.
#
# Without the cross compiler, or without wine where the tests are built, configuring stops here
# and names the Debian packages to install.
include(${CMAKE_CURRENT_LIST_DIR}/Refuse.cmake)
# The compilers first, so that a refusal below leaves CMake one to name. GoogleTest, built
# from its sources, wants a C compiler too.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
find_program(IDEALGAZ_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT IDEALGAZ_MINGW_CXX)
  idealgaz_refuse("The Windows build needs MinGW-w64's g++ (x86_64-w64-mingw32-g++-posix): "
    "apt-get install g++-mingw-w64-x86-64-posix")
endif()
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  find_program(IDEALGAZ_WINE wine)
  if(NOT IDEALGAZ_WINE OR NOT EXISTS /usr/lib/wine/wine64)
    idealgaz_refuse("The Windows build's tests run under wine: apt-get install wine wine64 "
      "(or configure with -DBUILD_TESTING=OFF)")
  endif()
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The C++ runtime, libgcc and winpthreads linked in: the .exe runs with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
