# Uninstalling: `cmake --build BUILD --target uninstall` removes what `cmake --install BUILD`
# wrote (the files of the build tree's install_manifest.txt), then every directory that an
# install made and that is now empty, deepest first, so that the prefix is left as it was. It
# reads only the build tree, so it works from any shell, whatever PREFIX that shell has.
#
# Which directories an install makes is only known before it writes anything: this rule must
# run before every other install rule, so this file is included before any target is
# declared. It appends to install_directories.txt in the build tree each directory, on the
# way from the prefix (itself included) to where the files go, that does not exist yet.
if(WIN32)
  return()  # the .zip is unpacked, not installed
endif()
include(GNUInstallDirs)
set(IDEALGAZ_INSTALL_DIRECTORIES "${CMAKE_BINARY_DIR}/install_directories.txt")
set(destinations "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_MANDIR}/man1"
  "${CMAKE_INSTALL_DOCDIR}")
install(CODE "
  set(record [[${IDEALGAZ_INSTALL_DIRECTORIES}]])
  set(destinations [[${destinations}]])
  foreach(destination IN LISTS destinations)
    if(IS_ABSOLUTE \"\${destination}\")
      continue()  # outside the prefix: not this install's to make or remove
    endif()
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    string(REPLACE \"/\" \";\" parts \"\${destination}\")
    set(chain \"\${dir}\")
    foreach(part IN LISTS parts)
      string(APPEND dir \"/\${part}\")
      list(APPEND chain \"\${dir}\")
    endforeach()
    foreach(dir IN LISTS chain)
      if(NOT EXISTS \"\${dir}\")
        file(APPEND \"\${record}\" \"\${dir}\\n\")
        file(MAKE_DIRECTORY \"\${dir}\")
      endif()
    endforeach()
  endforeach()
")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D manifest=${CMAKE_BINARY_DIR}/install_manifest.txt
    -D directories=${IDEALGAZ_INSTALL_DIRECTORIES}
    -P ${CMAKE_CURRENT_LIST_DIR}/UninstallScript.cmake
  COMMENT "Removing what the install wrote, and the directories it made"
  VERBATIM)
