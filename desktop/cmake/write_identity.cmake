# cmake -DSETTINGS=<file> -DOUT_DIR=<dir> -DTEMPLATE_DIR=<dir> -P write_identity.cmake
# Writes a variant's identity unit, its AppStream metainfo and its package changelog from its
# settings file, a CMake script that sets the KESTRANE_IDENTITY_* variables.
include(${SETTINGS})
# Values that settings files may leave out.
if(NOT DEFINED KESTRANE_IDENTITY_EXTRA_CA)
  set(KESTRANE_IDENTITY_EXTRA_CA "")
endif()
if(NOT DEFINED KESTRANE_IDENTITY_STALL_SECONDS)
  set(KESTRANE_IDENTITY_STALL_SECONDS 60)
endif()
if(NOT DEFINED KESTRANE_IDENTITY_FIRST_CHECK_SECONDS)
  set(KESTRANE_IDENTITY_FIRST_CHECK_SECONDS 20)
endif()
foreach(value KESTRANE_IDENTITY_STALL_SECONDS KESTRANE_IDENTITY_FIRST_CHECK_SECONDS)
  if(NOT "${${value}}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${value} is not a positive number: '${${value}}'")
  endif()
endforeach()
if(NOT KESTRANE_IDENTITY_EXTRA_CA MATCHES "^[A-Za-z0-9+/]*=*$")
  message(FATAL_ERROR "KESTRANE_IDENTITY_EXTRA_CA is not base64")
endif()

set(semver "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
if(NOT KESTRANE_IDENTITY_VERSION MATCHES "${semver}")
  message(FATAL_ERROR "not a semantic version: '${KESTRANE_IDENTITY_VERSION}'")
endif()
if(NOT KESTRANE_IDENTITY_KIND MATCHES "^(deb|rpm|appimage|nsis|msi|unknown)$")
  message(FATAL_ERROR "unknown installer kind: '${KESTRANE_IDENTITY_KIND}'")
endif()
# Both land in a C++ string literal: no quotes, backslashes or line breaks.
foreach(value KESTRANE_IDENTITY_ENDPOINT KESTRANE_IDENTITY_PUBKEY)
  if("${${value}}" MATCHES "[\"\\\\\t\r\n]")
    message(FATAL_ERROR "${value} holds characters a build setting cannot carry: '${${value}}'")
  endif()
endforeach()
if(NOT KESTRANE_IDENTITY_PUBKEY STREQUAL "" AND NOT KESTRANE_IDENTITY_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "KESTRANE_IDENTITY_PUBKEY is not base64: '${KESTRANE_IDENTITY_PUBKEY}'")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/deb_version.cmake)
kestrane_deb_version(KESTRANE_IDENTITY_DEB_VERSION ${KESTRANE_IDENTITY_VERSION})

# The release date (SOURCE_DATE_EPOCH, when set, makes it reproducible).
string(TIMESTAMP KESTRANE_IDENTITY_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KESTRANE_IDENTITY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${TEMPLATE_DIR}/cmake/build_identity.cpp.in ${OUT_DIR}/build_identity.cpp @ONLY)
configure_file(${TEMPLATE_DIR}/app.kestrane.desktop.metainfo.xml.in
  ${OUT_DIR}/app.kestrane.desktop.metainfo.xml @ONLY)
configure_file(${TEMPLATE_DIR}/packaging/changelog.in ${OUT_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${OUT_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
