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
