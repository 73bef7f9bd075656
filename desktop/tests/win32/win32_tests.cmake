# The web view of the Windows build under Wine, against the test double of its loader: the
# Windows side is a build of its own (tests/win32/CMakeLists.txt) in windows-webview2/ of this
# build folder, made with mingw-w64 and the pinned WebView2 SDK. Where a part is missing the
# test is still listed and skips, saying which.
include(${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/webview2/sdk/webview2_sdk.cmake)
find_program(KESTRANE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(KESTRANE_WINE wine)
find_path(KESTRANE_JSON_INCLUDE_DIR nlohmann/json.hpp)

set(webview2_missing "")
if(NOT KESTRANE_WEBVIEW2_FOUND)
  set(webview2_missing "the WebView2 SDK could not be restored (see the configure output)")
elseif(NOT KESTRANE_MINGW_CXX)
  set(webview2_missing "no x86_64-w64-mingw32-g++-posix (Debian's g++-mingw-w64-x86-64-posix)")
elseif(NOT KESTRANE_WINE)
  set(webview2_missing "no wine")
endif()

set(webview2_windows_dir ${CMAKE_BINARY_DIR}/windows-webview2)
if(webview2_missing STREQUAL "")
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  add_custom_target(webview2_windows ALL
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32 -B ${webview2_windows_dir}
      -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_SYSTEM_NAME=Windows
      -DCMAKE_CXX_COMPILER=${KESTRANE_MINGW_CXX} ${launcher}
      -DKESTRANE_DESKTOP_DIR=${CMAKE_CURRENT_SOURCE_DIR}
      -DKESTRANE_JSON_INCLUDE_DIR=${KESTRANE_JSON_INCLUDE_DIR}
      -DKESTRANE_WEBVIEW2_INCLUDE_DIR=${KESTRANE_WEBVIEW2_INCLUDE_DIR}
      -DKESTRANE_WEBVIEW2_LOADER_DLL=${KESTRANE_WEBVIEW2_LOADER_DLL}
      -DKESTRANE_WEBVIEW2_TARGET_RUNTIME=${KESTRANE_WEBVIEW2_TARGET_RUNTIME} >/dev/null
    COMMAND ${CMAKE_COMMAND} --build ${webview2_windows_dir}
    COMMENT "Building the WebView2 backend, its host program and the loader double with mingw-w64"
    VERBATIM)
endif()

add_test(NAME wine_test_webview2
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/python_suite.py test_webview2
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32)
set_tests_properties(wine_test_webview2 PROPERTIES LABELS "e2e;wine" TIMEOUT 600
  SKIP_RETURN_CODE ${KESTRANE_SKIP_RETURN_CODE}
  ENVIRONMENT "KESTRANE_WIN32_BUILD=${webview2_windows_dir};KESTRANE_WEBVIEW2_LOADER=${KESTRANE_WEBVIEW2_LOADER_DLL};KESTRANE_WEBVIEW2_MISSING=${webview2_missing};KESTRANE_WINDOWS_PROGRAM=${CMAKE_SOURCE_DIR}/build-windows/kestrane-desktop.exe;KESTRANE_PAGE_DIR=${KESTRANE_PAGE_DIR};KESTRANE_E2E_ARTIFACTS=${CMAKE_BINARY_DIR}/e2e-artifacts;PYTHONDONTWRITEBYTECODE=1")
