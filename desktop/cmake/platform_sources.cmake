# A file with a platform's form on each side of a seam is a pair: name_posix.cpp and
# name_windows.cpp behind one header; the build takes the one of the platform it builds for.
# Some files are Linux's by design (the Debian installer, libcurl, XDG autostart) and stay out of
# the Windows build.
set(KESTRANE_LINUX_ONLY_SOURCES
  src/updater/deb_installer.cpp
  src/updater/curl_http.cpp
  tests/unit/deb_installer_test.cpp
  tests/unit/xdg_autostart_test.cpp)

# kestrane_platform_sources(<list variable>): filters the list for the target platform.
function(kestrane_platform_sources variable)
  set(sources ${${variable}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix(_test)?\\.cpp$")
    foreach(linux_only ${KESTRANE_LINUX_ONLY_SOURCES})
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${linux_only})
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
