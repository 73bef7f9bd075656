# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model, for
# std::thread and std::mutex). The toolchain's own runtime (libgcc, libstdc++, winpthread) is
# linked statically, so the programs need no DLL of the toolchain beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRANE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRANE_MINGW_HOST}-windres)

# The cross-built libraries (scripts/mingw-deps.sh) are found through KESTRANE_MINGW_PREFIXES.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRANE_MINGW_HOST} ${KESTRANE_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRANE_MINGW_PREFIXES)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
