# Tests of the GTK backend's D-Bus objects over a private peer-to-peer connection (no bus, no
# display).
file(GLOB GTK_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(gtk_unit_tests ${GTK_UNIT_TEST_SOURCES})
kestrane_target_defaults(gtk_unit_tests)
target_link_libraries(gtk_unit_tests PRIVATE kestrane_gtk kestrane_pages GTest::gtest GTest::gtest_main)
gtest_discover_tests(gtk_unit_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
