# The Windows program's web view: WebView2 when the pinned SDK is at hand, else the Win32
# backend's placeholder. Included by desktop/CMakeLists.txt after shell/win32/win32.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/sdk/webview2_sdk.cmake)

# Every start failure is also shown in a box, whichever engine the program has.
target_sources(kestrane_win32 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/start_failure_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_failure_text.cpp ${CMAKE_CURRENT_LIST_DIR}/co_task_string.cpp)

if(KESTRANE_WEBVIEW2_FOUND)
  include(${CMAKE_CURRENT_LIST_DIR}/webview2.cmake)
  get_target_property(win32_sources kestrane_win32 SOURCES)
  list(FILTER win32_sources EXCLUDE REGEX "/placeholder_web_view\\.cpp$")
  list(REMOVE_ITEM KESTRANE_WEBVIEW2_SOURCES ${CMAKE_CURRENT_LIST_DIR}/start_failure_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/start_failure_text.cpp ${CMAKE_CURRENT_LIST_DIR}/co_task_string.cpp)
  set_target_properties(kestrane_win32 PROPERTIES SOURCES
    "${win32_sources};${KESTRANE_WEBVIEW2_SOURCES};${KESTRANE_WEBVIEW2_HOST_SOURCE}")
  kestrane_webview2_use_sdk(kestrane_win32)
  # The loader goes beside the program, where it looks for it.
  add_custom_command(TARGET kestrane-desktop POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTRANE_WEBVIEW2_LOADER_DLL}
      $<TARGET_FILE_DIR:kestrane-desktop>/WebView2Loader.dll
    VERBATIM)
endif()

# The test double of the loader, at webview2-double/WebView2Loader.dll of the build folder: put
# beside the program, it lets the program run under Wine, which has no WebView2 runtime (see
# tests/win32/README.md). The Wine tests of the program run it that way.
if(KESTRANE_WEBVIEW2_FOUND)
  file(GLOB webview2_double_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/win32/webview2_double/*.cpp)
  add_library(webview2_double SHARED ${webview2_double_sources})
  set_target_properties(webview2_double PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/webview2-double)
  # The double implements the interfaces through their C view: one table of methods per object.
  target_compile_definitions(webview2_double PRIVATE CINTERFACE COBJMACROS WIN32_LEAN_AND_MEAN
    NOMINMAX UNICODE _UNICODE)
  target_include_directories(webview2_double SYSTEM PRIVATE ${KESTRANE_WEBVIEW2_GLUE_DIR}
    ${KESTRANE_WEBVIEW2_INCLUDE_DIR})
  target_link_libraries(webview2_double PRIVATE ole32)
  target_link_options(webview2_double PRIVATE -static)
  if(TEST wine_test_shell)
    set_property(TEST wine_test_shell APPEND PROPERTY ENVIRONMENT
      "KESTRANE_WEBVIEW2_DOUBLE=$<TARGET_FILE:webview2_double>")
  endif()
endif()
