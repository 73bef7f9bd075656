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
