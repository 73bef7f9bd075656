# The same program serving the application's pages together with the test pages of
# tests/e2e/pages (whose setup.html replaces the application's) and tests/e2e/page_tests; the
# application's own pages are also under /app/.
kestrane_page_bundle(kestrane_test_pages ${KESTRANE_PAGE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/pages
                     ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/page_tests app/=${KESTRANE_PAGE_DIR})
kestrane_variant(kestrane-desktop-test-pages PAGES kestrane_test_pages OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                 NO_UPDATES)
# The test releases of the update tests (scripts/release --test-pages): a package whose setup page
# is the driver page, with the endpoint, key and CA the test writes into its settings.
set(release_test_settings ${CMAKE_BINARY_DIR}/release-test/settings.cmake)
if(NOT EXISTS ${release_test_settings})
  file(READ ${CMAKE_BINARY_DIR}/variants/kestrane-desktop-deb/settings.cmake deb_settings)
  file(WRITE ${release_test_settings} "${deb_settings}")
endif()
kestrane_variant(kestrane-desktop-release-test SETTINGS ${release_test_settings}
                 PAGES kestrane_test_pages PACKAGE EXCLUDE_FROM_ALL)

# End-to-end tests: the real binary in a private X session (see tests/e2e/README.md). Each
# test_*.py runs through tests/python_suite.py, which reports a suite with skipped tests to ctest
# as skipped. Every session has its own X display, bus, user folders and servers on ports of its
# own, so suites run side by side; what two suites would share is a RESOURCE_LOCK.
include(tests/e2e/tools/tools.cmake)

file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/test_*.py)
foreach(test_file ${E2E_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME e2e_${test_name}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py ${test_name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e_${test_name} PROPERTIES LABELS e2e TIMEOUT 600
    SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE}
    ENVIRONMENT "KESTRANE_BINARY=$<TARGET_FILE:kestrane-desktop>;KESTRANE_TEST_PAGES_BINARY=$<TARGET_FILE:kestrane-desktop-test-pages>;KESTRANE_GRAB_KEY=$<TARGET_FILE:e2e_grab_key>;KESTRANE_SETTINGS_PORTAL=$<TARGET_FILE:e2e_settings_portal>;KESTRANE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts;KESTRANE_EXPECTED_VERSION=${KESTRANE_VERSION};PYTHONDONTWRITEBYTECODE=1")
endforeach()
# It builds test releases in the build tree and installs them system-wide.
set_property(TEST e2e_test_update APPEND PROPERTY ENVIRONMENT KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR})
set_tests_properties(e2e_test_update PROPERTIES RESOURCE_LOCK "build_tree;system_package")
# The longest suites start first (ctest runs the costlier ones first), so that the short ones fill
# in beside them.
set_tests_properties(e2e_test_update PROPERTIES COST 150)
set_tests_properties(e2e_test_live_panel PROPERTIES COST 100)
set_tests_properties(e2e_test_settings_window e2e_test_unreachable_page e2e_test_panel_dashboard
  PROPERTIES COST 60)
