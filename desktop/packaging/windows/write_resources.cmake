# cmake -DSETTINGS=<file> -DTEMPLATE=<kestrane.rc.in> -DOUT=<rc> -DICON=<ico> -DMANIFEST=<file>
#       -P write_resources.cmake
# Writes a Windows variant's resource script: its version block names the settings' version.
include(${SETTINGS})
if(NOT KESTRANE_IDENTITY_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "not a semantic version: '${KESTRANE_IDENTITY_VERSION}'")
endif()
set(KESTRANE_WIN32_VERSION ${KESTRANE_IDENTITY_VERSION})
set(KESTRANE_WIN32_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(KESTRANE_WIN32_ICON ${ICON})
set(KESTRANE_WIN32_MANIFEST ${MANIFEST})
configure_file(${TEMPLATE} ${OUT}.new @ONLY)
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
