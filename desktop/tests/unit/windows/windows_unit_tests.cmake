# The Windows unit suite: the unit test program runs under Wine as one ctest test (and each fuzz
# corpus replay as one more), since each
# Wine start costs seconds (tests/unit/windows/run_under_wine.sh makes the Wine prefix it runs in
# on first use). WINE overrides the program that runs it.
set(KESTRANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KESTRANE_RUN_UNDER_WINE ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.sh)
add_test(NAME windows_unit_tests
  COMMAND ${KESTRANE_RUN_UNDER_WINE} ${KESTRANE_WINE_PREFIX} $<TARGET_FILE:unit_tests>
          --gtest_brief=1)
set_tests_properties(windows_unit_tests PROPERTIES LABELS "unit;windows" TIMEOUT 600)
