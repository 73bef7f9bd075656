# The Windows installer's tests under Wine (see tests/wine/README.md), labelled `wine`. Each
# test_*.py here runs through tests/python_suite.py; a suite skips when Wine, makensis or
# mingw-w64 is missing. Each has its Wine prefix and X display of its own and runs beside the
# others; those that build in a tree hold its lock. They are long, so they start first. The
# Windows build tree is the one `make windows` makes.
set(KESTRANE_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-windows CACHE PATH
  "The Windows build tree the release tests build the installer in")
file(GLOB WINE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/test_*.py)
foreach(test_file ${WINE_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME wine_${test_name}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py ${test_name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine)
  set_tests_properties(wine_${test_name} PROPERTIES LABELS wine TIMEOUT 900
    SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE}
    ENVIRONMENT "KESTRANE_WINE_ARTIFACTS=${CMAKE_BINARY_DIR}/wine-artifacts;KESTRANE_WINE_CACHE=${CMAKE_BINARY_DIR}/wine;KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRANE_WINDOWS_BUILD_DIR=${KESTRANE_WINDOWS_BUILD_DIR};PYTHONDONTWRITEBYTECODE=1")
endforeach()
# The release suites build in the Windows build tree (and in the Linux one), and make it with
# `make windows` when it is not there yet.
set_tests_properties(wine_test_windows_release PROPERTIES
  RESOURCE_LOCK "build_tree;windows_build_tree" TIMEOUT 1800)
# The update test's driver is part of the Windows build: that test builds nothing.
set_tests_properties(wine_test_windows_update PROPERTIES TIMEOUT 1800)
# The real program in a session with a tray (tests/e2e's harness), from releases of both trees.
set_tests_properties(wine_test_windows_app_update PROPERTIES
  RESOURCE_LOCK "build_tree;windows_build_tree" TIMEOUT 1800)
set_tests_properties(wine_test_windows_app_update wine_test_windows_update
  wine_test_windows_release PROPERTIES COST 200)
set_tests_properties(wine_test_windows_installer PROPERTIES COST 60)
set_property(TEST wine_test_windows_app_update APPEND PROPERTY ENVIRONMENT
  "KESTRANE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts")
