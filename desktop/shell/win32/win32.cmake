# The Win32 backend of the window shell, and the Windows program that joins it to the app.
# Included by desktop/CMakeLists.txt when it builds for Windows.

file(GLOB WIN32_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/*.cpp)
add_library(kestrane_win32 STATIC ${WIN32_SHELL_SOURCES})
kestrane_target_defaults(kestrane_win32)
target_compile_definitions(kestrane_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(kestrane_win32 PUBLIC kestrane_shell user32 gdi32 shell32 shcore dwmapi
  iphlpapi ole32 uuid advapi32)

# The executable's resources: icon group 32512, the version block and the manifest (common
# controls 6, per-monitor DPI awareness, UTF-8 as the active code page, Windows 10 and 11).
enable_language(RC)
if(NOT KESTRANE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  message(FATAL_ERROR "KESTRANE_VERSION ${KESTRANE_VERSION} is no semantic version")
endif()
set(KESTRANE_WIN32_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
set(KESTRANE_WIN32_NUMERIC_VERSION ${KESTRANE_WIN32_VERSION}.0)
set(KESTRANE_WIN32_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(KESTRANE_WIN32_ICON ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
set(KESTRANE_WIN32_MANIFEST ${GENERATED_DIR}/kestrane-desktop.manifest)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/kestrane-desktop.manifest.in
  ${KESTRANE_WIN32_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/shell/win32/kestrane.rc.in ${GENERATED_DIR}/kestrane.rc
  @ONLY)
set_source_files_properties(${GENERATED_DIR}/kestrane.rc PROPERTIES
  OBJECT_DEPENDS "${KESTRANE_WIN32_ICON};${KESTRANE_WIN32_MANIFEST}")

# The build-tree program, like the Linux one: no update endpoint. main() stays the portable entry
# point; WIN32 makes it a GUI-subsystem program (-mwindows), so no console window opens beside
# it, and the manifest's UTF-8 code page gives main() its arguments in UTF-8.
kestrane_identity(kestrane-desktop NO_UPDATES)
add_executable(kestrane-desktop WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp
  ${GENERATED_DIR}/kestrane.rc)
kestrane_target_defaults(kestrane-desktop)
target_link_libraries(kestrane-desktop PRIVATE kestrane_app kestrane_win32
  kestrane-desktop_identity kestrane_pages)
# One file to copy into a Wine prefix or an installer: no MinGW runtime DLLs beside it.
target_link_options(kestrane-desktop PRIVATE -static)
set_target_properties(kestrane-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(tests/e2e/windows/wine_tests.cmake)
