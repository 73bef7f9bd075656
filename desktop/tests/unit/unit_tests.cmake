file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/*.cpp)
kestrane_platform_sources(UNIT_TEST_SOURCES)
# A fixed identity, so the tests do not depend on a version chosen at configure time.
kestrane_identity(unit_tests VERSION 0.1.2)
add_executable(unit_tests ${UNIT_TEST_SOURCES})
kestrane_target_defaults(unit_tests)
target_link_libraries(unit_tests PRIVATE kestrane_portable unit_tests_identity kestrane_pages GTest::gtest GTest::gtest_main GTest::gmock)
target_compile_definitions(unit_tests PRIVATE
  KESTRANE_WPT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/wpt"
  KESTRANE_PAGE_DIR="${KESTRANE_PAGE_DIR}")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/windows_unit_tests.cmake)
else()
  include(GoogleTest)
  gtest_discover_tests(unit_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endif()
