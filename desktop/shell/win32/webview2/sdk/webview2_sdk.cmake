# The WebView2 SDK (NuGet's Microsoft.Web.WebView2) at a pinned version, restored with dotnet at
# configure time into ~/.cache/kestrane/nuget/ and never into the source tree. Sets
#   KESTRANE_WEBVIEW2_FOUND        TRUE when the headers and the x64 loader are at hand
#   KESTRANE_WEBVIEW2_VERSION      the pinned version
#   KESTRANE_WEBVIEW2_INCLUDE_DIR  the folder of WebView2.h
#   KESTRANE_WEBVIEW2_LOADER_DLL   the x64 WebView2Loader.dll shipped beside the program
#   KESTRANE_WEBVIEW2_TARGET_RUNTIME  the oldest runtime version the SDK's interfaces need
# Without dotnet or a reachable package source it says so in one line and leaves FOUND false.

set(KESTRANE_WEBVIEW2_VERSION "1.0.2903.40")
set(KESTRANE_WEBVIEW2_FOUND FALSE)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_wv2_cache "$ENV{XDG_CACHE_HOME}/kestrane/nuget")
else()
  set(_wv2_cache "$ENV{HOME}/.cache/kestrane/nuget")
endif()
set(_wv2_package "${_wv2_cache}/microsoft.web.webview2/${KESTRANE_WEBVIEW2_VERSION}")
set(_wv2_header "${_wv2_package}/build/native/include/WebView2.h")
set(_wv2_loader "${_wv2_package}/build/native/x64/WebView2Loader.dll")

if(NOT EXISTS "${_wv2_header}" OR NOT EXISTS "${_wv2_loader}")
  find_program(KESTRANE_DOTNET dotnet)
  if(NOT KESTRANE_DOTNET)
    message(STATUS "WebView2 SDK ${KESTRANE_WEBVIEW2_VERSION}: no dotnet to restore it; "
                   "the Windows build shows a placeholder instead of the web view")
    return()
  endif()
  # PackageDownload fetches the one package, without a framework's dependencies.
  set(_wv2_project "${CMAKE_BINARY_DIR}/webview2-sdk-restore")
  file(MAKE_DIRECTORY "${_wv2_project}")
  file(WRITE "${_wv2_project}/restore.csproj"
    "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
    "  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework>"
    "<DisableImplicitFrameworkReferences>true</DisableImplicitFrameworkReferences></PropertyGroup>\n"
    "  <ItemGroup><PackageDownload Include=\"Microsoft.Web.WebView2\" "
    "Version=\"[${KESTRANE_WEBVIEW2_VERSION}]\" /></ItemGroup>\n"
    "</Project>\n")
  execute_process(
    COMMAND "${KESTRANE_DOTNET}" restore restore.csproj --packages "${_wv2_cache}" --nologo
    WORKING_DIRECTORY "${_wv2_project}"
    RESULT_VARIABLE _wv2_result OUTPUT_VARIABLE _wv2_output ERROR_VARIABLE _wv2_output
    TIMEOUT 300)
  if(NOT _wv2_result EQUAL 0 OR NOT EXISTS "${_wv2_header}" OR NOT EXISTS "${_wv2_loader}")
    message(STATUS "WebView2 SDK ${KESTRANE_WEBVIEW2_VERSION}: dotnet could not restore it "
                   "(no package source reachable?); the Windows build shows a placeholder "
                   "instead of the web view")
    return()
  endif()
endif()

set(KESTRANE_WEBVIEW2_INCLUDE_DIR "${_wv2_package}/build/native/include")
# The runtime version the SDK describes, which the environment asks the runtime for at least.
file(STRINGS "${KESTRANE_WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h" _wv2_target
  REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"([0-9.]+)\"" _wv2_target "${_wv2_target}")
set(KESTRANE_WEBVIEW2_TARGET_RUNTIME "${CMAKE_MATCH_1}")
set(KESTRANE_WEBVIEW2_LOADER_DLL "${_wv2_loader}")
set(KESTRANE_WEBVIEW2_FOUND TRUE)
message(STATUS "WebView2 SDK ${KESTRANE_WEBVIEW2_VERSION}: ${_wv2_package}")
