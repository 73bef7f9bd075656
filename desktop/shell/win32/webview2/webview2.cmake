# The WebView2 web view of the Windows build, for a mingw-w64 build. Needs webview2_sdk.cmake's
# variables (KESTRANE_WEBVIEW2_FOUND and the rest). Everything compiles against the pinned
# SDK's WebView2.h: an interface or member the backend uses that the SDK lacks fails the build.
include(${CMAKE_CURRENT_LIST_DIR}/sdk/webview2_uuids.cmake)

# The web view itself, which needs nothing of the window shell around it.
file(GLOB KESTRANE_WEBVIEW2_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM KESTRANE_WEBVIEW2_SOURCES ${CMAKE_CURRENT_LIST_DIR}/webview2_host.cpp)
# The shell's engine seam, built into the Win32 backend.
set(KESTRANE_WEBVIEW2_HOST_SOURCE ${CMAKE_CURRENT_LIST_DIR}/webview2_host.cpp)
set(KESTRANE_WEBVIEW2_GLUE_DIR ${CMAKE_CURRENT_LIST_DIR}/sdk/glue)

# Gives the target the SDK: its headers (with our glue and the generated interface identities),
# the runtime version it asks for and the loader, linked by its DLL, which the program finds
# beside itself.
function(kestrane_webview2_use_sdk target)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/webview2-generated)
  kestrane_webview2_uuids(${KESTRANE_WEBVIEW2_INCLUDE_DIR}/WebView2.h ${generated})
  target_include_directories(${target} SYSTEM PRIVATE ${KESTRANE_WEBVIEW2_GLUE_DIR} ${generated}
    ${KESTRANE_WEBVIEW2_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE
    KESTRANE_WEBVIEW2_TARGET_RUNTIME="${KESTRANE_WEBVIEW2_TARGET_RUNTIME}")
  target_link_libraries(${target} PUBLIC ${KESTRANE_WEBVIEW2_LOADER_DLL} shlwapi ole32 advapi32
    comctl32)
endfunction()

# A library of the web view with the few portable shell sources it uses, for a build without
# the rest of the shell (the tests' host program). json_include_dir is the build machine's
# folder that holds nlohmann/.
function(kestrane_webview2_library name desktop_dir json_include_dir)
  set(host ${CMAKE_CURRENT_BINARY_DIR}/${name}-host-headers)
  # Only the JSON library's own folder of the build machine's headers, none of the rest.
  file(MAKE_DIRECTORY ${host})
  file(CREATE_LINK ${json_include_dir}/nlohmann ${host}/nlohmann SYMBOLIC)
  add_library(${name} STATIC ${KESTRANE_WEBVIEW2_SOURCES}
    ${desktop_dir}/shell/bridge.cpp
    ${desktop_dir}/shell/diagnostics.cpp
    ${desktop_dir}/shell/utf16_windows.cpp
    ${desktop_dir}/shell/support/bridge_dispatch.cpp
    ${desktop_dir}/shell/support/capability.cpp
    ${desktop_dir}/shell/support/json_nesting.cpp
    ${desktop_dir}/shell/support/local_requests.cpp
    ${desktop_dir}/shell/support/restart_pacing.cpp)
  target_include_directories(${name} PUBLIC ${desktop_dir})
  target_include_directories(${name} SYSTEM PUBLIC ${host})
  kestrane_webview2_use_sdk(${name})
  # Its users include the web view's headers, and so the SDK's.
  target_include_directories(${name} SYSTEM INTERFACE ${KESTRANE_WEBVIEW2_GLUE_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/webview2-generated ${KESTRANE_WEBVIEW2_INCLUDE_DIR})
  target_compile_definitions(${name} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()
