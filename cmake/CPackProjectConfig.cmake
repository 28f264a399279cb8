# Read by cpack before it makes each package: every timestamp in the package is the sources'
# date, found at configure time, unless the caller sets SOURCE_DATE_EPOCH itself.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_IDEALGAZ_SOURCE_DATE_EPOCH}")
endif()
