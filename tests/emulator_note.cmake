# Run at every build: where qemu-x86_64 is neither where configuring found it nor on PATH,
# says that the emulated-CPU tests will be skipped, and why, before ctest runs them.
if(qemu AND EXISTS "${qemu}")
  return()
endif()
find_program(found qemu-x86_64 NO_CACHE)
if(NOT found)
  message(NOTICE "qemu-x86_64 is not installed: the emulated-CPU tests will be skipped "
    "(Debian: apt-get install qemu-user)")
endif()
