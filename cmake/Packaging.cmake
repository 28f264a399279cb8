# What `cmake --install` puts beside the programs (the manual page, the README and its
# figure, the copyright notice, the changelog), and the packages `cpack` makes of it in any
# build: a .deb and a .tar.gz on Linux, a .zip on Windows, written to the build directory
# (the `package` and `windows` workflow presets). IDEALGAZ_PACKAGING, which those presets
# set, adds only refusals: configuring stops where a package would come out wrong.
include(${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake)

# The sources' date, for the manual page and for every timestamp in a package:
# SOURCE_DATE_EPOCH when the caller sets it, else the time of the last commit (at configure
# time), else now. So two builds of one commit write the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(IDEALGAZ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(IDEALGAZ_SOURCE_DATE_EPOCH "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE git_status
      OUTPUT_VARIABLE IDEALGAZ_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      set(IDEALGAZ_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(IDEALGAZ_SOURCE_DATE_EPOCH STREQUAL "")
    set(date_is_now TRUE)  # neither set nor committed: two builds get two dates
    string(TIMESTAMP IDEALGAZ_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${IDEALGAZ_SOURCE_DATE_EPOCH}")  # read by string(TIMESTAMP)
endif()
string(TIMESTAMP IDEALGAZ_DATE "%Y-%m-%d" UTC)

# The maintainer, found as Debian's own tools find one: DEBFULLNAME and DEBEMAIL when they are
# set (DEBEMAIL may also hold "Name <address>" itself), else IDEALGAZ_MAINTAINER.
set(IDEALGAZ_MAINTAINER "The idealgaz developers" CACHE STRING
  "Maintainer of the packages, \"Name <address>\", when DEBEMAIL is not set")
if(NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(maintainer "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(maintainer "The idealgaz developers <$ENV{DEBEMAIL}>")
  endif()
else()
  set(maintainer "${IDEALGAZ_MAINTAINER}")
endif()
# A build that makes the packages (IDEALGAZ_PACKAGING) stops here when something the .deb
# needs is missing, naming what to set or install: a .deb made
# without it would fail lintian, or differ from another build of the same commit.
if(IDEALGAZ_PACKAGING AND NOT WIN32)
  if(NOT maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "The .deb's maintainer, \"${maintainer}\", has no e-mail address: set "
      "DEBFULLNAME and DEBEMAIL, or IDEALGAZ_MAINTAINER to \"Name <address>\".")
  endif()
  foreach(tool_package dpkg-shlibdeps:dpkg-dev file:file)
    string(REPLACE ":" ";" tool_package "${tool_package}")
    list(GET tool_package 0 tool)
    list(GET tool_package 1 debian_package)
    find_program(IDEALGAZ_HAVE_${tool} ${tool})
    if(NOT IDEALGAZ_HAVE_${tool})
      message(FATAL_ERROR "The .deb needs ${tool}: apt-get install ${debian_package}")
    endif()
  endforeach()
  if(date_is_now)
    message(FATAL_ERROR "The packages' date comes from the last commit, which needs git "
      "(apt-get install git) and a clone, or from SOURCE_DATE_EPOCH")
  endif()
endif()

set(doc ${PROJECT_BINARY_DIR}/doc)

# The README a user finds beside the installed programs: the parts of README.md between
# "<!-- installed -->" and "<!-- /installed -->" (what the experiment is and how to read its
# report), with its figure beside it, and a word on the programs.
file(READ README.md readme)
set(installed_text "")
while(TRUE)
  string(FIND "${readme}" "<!-- installed -->\n" begin)
  if(begin LESS 0)
    break()
  endif()
  math(EXPR begin "${begin} + 19")
  string(SUBSTRING "${readme}" ${begin} -1 readme)
  string(FIND "${readme}" "<!-- /installed -->" end)
  if(end LESS 0)
    message(FATAL_ERROR "README.md: an <!-- installed --> part without its end")
  endif()
  string(SUBSTRING "${readme}" 0 ${end} part)
  string(APPEND installed_text "${part}")
endwhile()
if(installed_text STREQUAL "")
  message(FATAL_ERROR "README.md lacks its <!-- installed --> parts")
endif()
string(REPLACE "](doc/pressure.svg)" "](pressure.svg)" installed_text "${installed_text}")
configure_file(doc/README.installed.md.in ${doc}/README.md @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
if(WIN32)
  # Everything at the top of the .zip, beside bin/: the README, the notice, and the licences
  # of the MinGW-w64 runtime, libstdc++ and libgcc that are linked into the programs, whose
  # notices must travel with binary copies. They are copied from the cross toolchain's own
  # Debian documentation when the package is made.
  install(FILES ${doc}/README.md doc/pressure.svg DESTINATION .)
  install(FILES doc/copyright DESTINATION . RENAME copyright.txt)
  if(MINGW)
    set(IDEALGAZ_RUNTIME_NOTICES
      /usr/share/doc/mingw-w64-common/copyright /usr/share/doc/gcc-mingw-w64-base/copyright
      CACHE STRING "Licence texts of the runtime linked into the programs, for the .zip")
    foreach(notice IN LISTS IDEALGAZ_RUNTIME_NOTICES)
      if(NOT EXISTS "${notice}")
        # The notices must travel with the programs: a package build stops without one.
        if(IDEALGAZ_PACKAGING)
          message(FATAL_ERROR "No ${notice}, the licence of a runtime linked into the "
            "programs: apt-get install mingw-w64-common gcc-mingw-w64-base, or set "
            "IDEALGAZ_RUNTIME_NOTICES")
        endif()
        message(WARNING "No ${notice}: the .zip will lack that runtime licence "
          "(set IDEALGAZ_RUNTIME_NOTICES)")
        continue()
      endif()
      get_filename_component(dir "${notice}" DIRECTORY)
      get_filename_component(owner "${dir}" NAME)  # the Debian package it documents
      install(FILES "${notice}" DESTINATION licences RENAME ${owner}.txt)
    endforeach()
  endif()
else()
  # The manual page, with the project's version and date, compressed as Debian wants it
  # (gzip -9n: no name, no timestamp), and idealgaz_seeded(1) a link to it. The changelog from
  # CHANGELOG.md, the README and the copyright notice in the package's doc directory.
  find_program(IDEALGAZ_GZIP gzip REQUIRED)
  configure_file(doc/idealgaz.1.in ${doc}/idealgaz.1 @ONLY)
  debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${doc}/changelog "${maintainer}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
  foreach(page idealgaz.1 changelog)
    add_custom_command(OUTPUT ${doc}/${page}.gz
      COMMAND ${IDEALGAZ_GZIP} -9nkf ${page}
      WORKING_DIRECTORY ${doc} DEPENDS ${doc}/${page} VERBATIM)
  endforeach()
  add_custom_target(docs ALL DEPENDS ${doc}/idealgaz.1.gz ${doc}/changelog.gz)
  file(CREATE_LINK idealgaz.1.gz ${doc}/idealgaz_seeded.1.gz SYMBOLIC)
  install(FILES ${doc}/idealgaz.1.gz ${doc}/idealgaz_seeded.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${doc}/README.md doc/pressure.svg doc/copyright ${doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME idealgaz)
set(CPACK_PACKAGE_VENDOR "The idealgaz developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The .deb's extended description: every line within 80 columns once indented.
set(CPACK_PACKAGE_DESCRIPTION
  "100 charged particles fly in a closed 10 x 10 x 100 box with reflecting walls
for 10000 steps. The program measures the pressure twice: from the momentum the
particles hand to the walls, and from the ideal-gas law at the temperature of
their kinetic energy. It prints one line per block of 1000 steps and a summary.
idealgaz_seeded reproduces the run of a given second.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_INSTALL_DIRECTORY idealgaz)
set(CPACK_STRIP_FILES ON)

# Archive names say what they run on: idealgaz-VERSION-linux-x86_64.tar.gz, and so on.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" os)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" arch)
if(arch STREQUAL "amd64")
  set(arch x86_64)
endif()
set(CPACK_PACKAGE_FILE_NAME "idealgaz-${PROJECT_VERSION}-${os}-${arch}")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # idealgaz_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # Depends from the libraries the programs link
# Read by cpack: the timestamps of the sources' date, and the control field CPack lacks.
set(CPACK_IDEALGAZ_SOURCE_DATE_EPOCH "${IDEALGAZ_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebMultiArch.cmake)

include(CPack)
