# Fuzz targets of the update client: manifests as an endpoint sends them, signature files, the
# control file of a package and the version block of a Windows setup.
# They register with kestrane_fuzz_target (tests/fuzz/fuzz.cmake) where the build has it.
if(COMMAND kestrane_fuzz_target)
  set(UPDATER_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
  kestrane_fuzz_target(NAME update_manifest SOURCES ${UPDATER_FUZZ_DIR}/update_manifest_fuzz.cpp
                       CORPUS ${UPDATER_FUZZ_DIR}/corpus/update_manifest)
  kestrane_fuzz_target(NAME minisign SOURCES ${UPDATER_FUZZ_DIR}/minisign_fuzz.cpp
                       CORPUS ${UPDATER_FUZZ_DIR}/corpus/minisign)
  kestrane_fuzz_target(NAME deb_control SOURCES ${UPDATER_FUZZ_DIR}/deb_control_fuzz.cpp
                       CORPUS ${UPDATER_FUZZ_DIR}/corpus/deb_control)
  kestrane_fuzz_target(NAME pe_version SOURCES ${UPDATER_FUZZ_DIR}/pe_version_fuzz.cpp
                       CORPUS ${UPDATER_FUZZ_DIR}/corpus/pe_version)
endif()
