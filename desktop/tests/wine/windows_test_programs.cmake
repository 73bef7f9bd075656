# The Windows build's programs for the update tests under Wine (tests/wine/test_windows_update.py).
# Part of every Windows build, so that the test, which runs beside others that build in this tree,
# need not build in it.
add_executable(wine_update_driver ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/update_driver.cpp)
kestrane_target_defaults(wine_update_driver)
target_include_directories(wine_update_driver PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(wine_update_driver PRIVATE kestrane_update_client)
target_link_options(wine_update_driver PRIVATE -static)
