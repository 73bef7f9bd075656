# The web view of the Windows build under Wine, against the test double of its loader
# (webview2-double/, built beside the program): webview2_probe.exe hosts the backend of this
# build alone. Where the SDK or Wine is missing the test is still listed and skips, saying which.
find_program(KESTRANE_WINE wine)

set(webview2_missing "")
if(NOT KESTRANE_WEBVIEW2_FOUND)
  set(webview2_missing "the WebView2 SDK could not be restored (see the configure output)")
elseif(NOT KESTRANE_WINE)
  set(webview2_missing "no wine")
endif()

if(KESTRANE_WEBVIEW2_FOUND)
  add_executable(webview2_probe ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/webview2_probe/probe.cpp)
  target_link_libraries(webview2_probe PRIVATE kestrane_win32)
  kestrane_webview2_use_sdk(webview2_probe)
  target_link_options(webview2_probe PRIVATE -static)
  set_target_properties(webview2_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

add_test(NAME wine_test_webview2
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py test_webview2
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32)
set_tests_properties(wine_test_webview2 PROPERTIES LABELS "e2e;wine" TIMEOUT 600
  SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE}
  ENVIRONMENT "KESTRANE_WIN32_BUILD=${CMAKE_BINARY_DIR};KESTRANE_WEBVIEW2_LOADER=${KESTRANE_WEBVIEW2_LOADER_DLL};KESTRANE_WEBVIEW2_MISSING=${webview2_missing};KESTRANE_WINDOWS_PROGRAM=$<TARGET_FILE:kestrane-desktop>;KESTRANE_PAGE_DIR=${KESTRANE_PAGE_DIR};KESTRANE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts;PYTHONDONTWRITEBYTECODE=1")
