# Packages of what `cmake --install` puts in place: a .deb and a .tar.gz on Linux, a .zip
# on Windows, written to the build directory by `cpack` (the `package` workflow preset).
set(CPACK_PACKAGE_NAME idealgaz)
set(CPACK_PACKAGE_VENDOR "The idealgaz developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "100 charged particles fly in a closed 10 x 10 x 100 box with reflecting walls for 10000
steps. The program measures the pressure twice, from the momentum the particles hand to the
walls and from the ideal-gas law at the temperature of their kinetic energy, and prints one
line per block of 1000 steps and a summary. idealgaz_seeded reproduces the run of a given
second.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_INSTALL_DIRECTORY idealgaz)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(IDEALGAZ_MAINTAINER "The idealgaz developers" CACHE STRING
  "Maintainer named in the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${IDEALGAZ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # idealgaz_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # Depends from the libraries the programs link

include(CPack)
