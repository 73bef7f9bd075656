# The WebView2 web view of the Windows build, as a static library for a mingw-w64 build:
#   kestrane_webview2_library(NAME DESKTOP_DIR JSON_INCLUDE_DIR)
# needs webview2_sdk.cmake's variables (KESTRANE_WEBVIEW2_FOUND and the rest). It compiles
# against the pinned SDK's WebView2.h: an interface or member the backend uses that the SDK
# lacks fails the build there.
include(${CMAKE_CURRENT_LIST_DIR}/sdk/webview2_uuids.cmake)

function(kestrane_webview2_library name desktop_dir json_include_dir)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}-generated)
  kestrane_webview2_uuids(${KESTRANE_WEBVIEW2_INCLUDE_DIR}/WebView2.h ${generated})
  # Only the JSON library's own folder of the build machine's headers, none of the rest.
  file(MAKE_DIRECTORY ${generated}/host)
  file(CREATE_LINK ${json_include_dir}/nlohmann ${generated}/host/nlohmann SYMBOLIC)

  file(GLOB backend CONFIGURE_DEPENDS ${desktop_dir}/shell/win32/webview2/*.cpp)
  add_library(${name} STATIC ${backend}
    ${desktop_dir}/shell/bridge.cpp
    ${desktop_dir}/shell/diagnostics.cpp
    ${desktop_dir}/shell/support/bridge_dispatch.cpp
    ${desktop_dir}/shell/support/capability.cpp
    ${desktop_dir}/shell/support/json_nesting.cpp
    ${desktop_dir}/shell/support/local_requests.cpp
    ${desktop_dir}/shell/support/restart_pacing.cpp)
  target_include_directories(${name} PUBLIC ${desktop_dir})
  target_include_directories(${name} SYSTEM PUBLIC
    ${desktop_dir}/shell/win32/webview2/sdk/glue ${generated} ${generated}/host
    ${KESTRANE_WEBVIEW2_INCLUDE_DIR})
  target_compile_definitions(${name} PRIVATE
    KESTRANE_WEBVIEW2_TARGET_RUNTIME="${KESTRANE_WEBVIEW2_TARGET_RUNTIME}"
    WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  # The loader is linked by its DLL, which the program finds beside itself.
  target_link_libraries(${name} PUBLIC ${KESTRANE_WEBVIEW2_LOADER_DLL} shlwapi ole32 advapi32)
endfunction()
