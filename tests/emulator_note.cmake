# Run at every build, and by ctest at the end of a run (CTestCustom.cmake): where qemu-x86_64
# is neither where configuring found it nor on PATH, says that the emulated-CPU tests are
# skipped, and why, in one line. ctest's summary shows a skipped test's name alone, so the
# reason stands last, where a newcomer reads.
if(qemu AND EXISTS "${qemu}")
  return()
endif()
# On PATH alone, where the tests look for it too.
find_program(found qemu-x86_64 NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
if(NOT found)
  if(after_tests)
    set(verb "were")
  else()
    set(verb "will be")
  endif()
  message(NOTICE "qemu-x86_64 is not installed: the emulated-CPU tests ${verb} skipped "
    "(Debian: apt-get install qemu-user)")
endif()
