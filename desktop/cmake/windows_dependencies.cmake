# The libraries of the Windows build, under the target names the Linux build's find modules give,
# so the layers link the same names on both. Debian ships no Windows build of ICU, libsodium,
# Brotli, zlib, liblzma or GoogleTest: scripts/mingw-deps.sh cross-builds them from Debian's
# sources into KESTRANE_MINGW_PREFIXES, and all of them link statically. HTTPS is the system's
# (WinHTTP), as is the connection check's networking (Winsock).
find_package(Threads REQUIRED)
find_package(GTest CONFIG REQUIRED)

# kestrane_static_dependency(<target> <header> <library>... [DEFINES <define>...])
function(kestrane_static_dependency target header)
  cmake_parse_arguments(arg "" "" "LIBRARIES;DEFINES" ${ARGN})
  string(MAKE_C_IDENTIFIER ${target} id)
  find_path(${id}_INCLUDE_DIR ${header} REQUIRED)
  set(libraries)
  foreach(name ${arg_LIBRARIES})
    find_library(${id}_${name}_LIBRARY NAMES ${name} REQUIRED)
    list(APPEND libraries ${${id}_${name}_LIBRARY})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${libraries}" INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

# ICU's static libraries say so in their headers' U_STATIC_IMPLEMENTATION; the data comes last.
kestrane_static_dependency(ICU::uc unicode/uidna.h LIBRARIES sicuuc sicudt
  DEFINES U_STATIC_IMPLEMENTATION)
kestrane_static_dependency(PkgConfig::BROTLI brotli/decode.h
  LIBRARIES brotlienc-static brotlidec-static brotlicommon-static)
kestrane_static_dependency(PkgConfig::SODIUM sodium.h LIBRARIES sodium DEFINES SODIUM_STATIC)
kestrane_static_dependency(PkgConfig::ZLIB zlib.h LIBRARIES zlibstatic)
kestrane_static_dependency(PkgConfig::LZMA lzma.h LIBRARIES lzma DEFINES LZMA_API_STATIC)

# nlohmann-json is header-only: Debian's headers serve every target. Only its folder is put on the
# include path (through a link in the build tree), never the rest of /usr/include.
set(nlohmann_include ${CMAKE_BINARY_DIR}/nlohmann-json/include)
file(MAKE_DIRECTORY ${nlohmann_include})
file(CREATE_LINK /usr/include/nlohmann ${nlohmann_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_include})

# Windows 10 and later, the wide-character forms of the system's functions.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
  NOMINMAX)
