# Tests of the Debian package and the release tooling. Tests that build in the build tree share
# the lock "build_tree" (two builds in one tree at a time would trip over each other); tests that
# install the package system-wide share "system_package".
add_test(NAME package_build
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
set_tests_properties(package_build PROPERTIES LABELS package FIXTURES_SETUP deb_package
  RESOURCE_LOCK build_tree TIMEOUT 300)

set(package_test_env
  "KESTRANE_PACKAGE=${KESTRANE_DEB_FILE}"
  "KESTRANE_PACKAGE_VERSION=${CPACK_DEBIAN_PACKAGE_VERSION}"
  "KESTRANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "KESTRANE_DEB_PROGRAM=$<TARGET_FILE:kestrane-desktop-deb>"
  "KESTRANE_BUILD_TREE_PROGRAM=$<TARGET_FILE:kestrane-desktop>"
  "PYTHONDONTWRITEBYTECODE=1")

add_test(NAME package_shipped_files
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py test_shipped_files
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/package)
set_tests_properties(package_shipped_files PROPERTIES LABELS package
  SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE} FIXTURES_REQUIRED deb_package
  TIMEOUT 300 ENVIRONMENT "${package_test_env}")

add_test(NAME package_release
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py test_release
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/package)
set_tests_properties(package_release PROPERTIES LABELS package
  SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE} RESOURCE_LOCK build_tree
  TIMEOUT 300 ENVIRONMENT "${package_test_env}")

# The end-to-end test of the installed package (tests/e2e/test_package_install.py).
set_property(TEST e2e_test_package_install APPEND PROPERTY ENVIRONMENT ${package_test_env})
set_tests_properties(e2e_test_package_install PROPERTIES FIXTURES_REQUIRED deb_package
  RESOURCE_LOCK system_package)

# scripts/install-deps.sh against stand-ins of dpkg-query and apt-get: it installs nothing.
add_test(NAME package_install_deps
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py test_install_deps
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/package)
set_tests_properties(package_install_deps PROPERTIES LABELS package
  SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE} TIMEOUT 300
  ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
