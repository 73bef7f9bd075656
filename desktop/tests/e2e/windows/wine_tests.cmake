# The Windows program's end-to-end tests under Wine (tests/e2e/windows/), in the Windows build's
# ctest set with the label `wine`; they skip, with one line, where Wine is missing.
add_executable(login_item_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/windows/tools/login_item_probe.cpp)
kestrane_target_defaults(login_item_probe)
target_link_libraries(login_item_probe PRIVATE kestrane_win32)
target_link_options(login_item_probe PRIVATE -static)

add_test(NAME wine_test_shell
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py windows.test_shell
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
set_tests_properties(wine_test_shell PROPERTIES LABELS wine TIMEOUT 900 COST 100
  SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE}
  ENVIRONMENT "KESTRANE_WINDOWS_BINARY=$<TARGET_FILE:kestrane-desktop>;KESTRANE_WINE_LOGIN_ITEM_PROBE=$<TARGET_FILE:login_item_probe>;KESTRANE_WINE_CACHE=${CMAKE_BINARY_DIR}/wine;KESTRANE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts;PYTHONDONTWRITEBYTECODE=1")
