# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (POSIX threads)
# against the static libraries of the Windows toolchain cache
# (scripts/windows/build-cache.sh). NORVEX_WIN64_PREFIX (cache variable or
# environment variable) names the cache's install prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVEX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NORVEX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVEX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVEX_MINGW}-windres)

if(NOT NORVEX_WIN64_PREFIX AND DEFINED ENV{NORVEX_WIN64_PREFIX})
  set(NORVEX_WIN64_PREFIX "$ENV{NORVEX_WIN64_PREFIX}")
endif()
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVEX_WIN64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${NORVEX_MINGW})
if(NORVEX_WIN64_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${NORVEX_WIN64_PREFIX}")
  # pkg-config looks only into the cache, and with --static lists the
  # libraries a static library needs in turn (libzip: zlib, bcrypt).
  set(ENV{PKG_CONFIG_LIBDIR} "${NORVEX_WIN64_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the program: libgcc, libstdc++ and winpthread are
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
