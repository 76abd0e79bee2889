# Windows x86-64 with Debian's MinGW-w64, posix thread model (the win32 one has no std::thread).
# ORNAVEL_WIN_PREFIX names the cross-built libraries (Qt, SQLite, libpq, GoogleTest) that
# scripts/windows.sh keeps outside the clone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORNAVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORNAVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORNAVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORNAVEL_MINGW_TRIPLE}-windres)

# Toolchain files are read again in try_compile projects: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORNAVEL_WIN_PREFIX)
if(NOT ORNAVEL_WIN_PREFIX AND DEFINED ENV{ORNAVEL_WIN_PREFIX})
  set(ORNAVEL_WIN_PREFIX $ENV{ORNAVEL_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ORNAVEL_MINGW_TRIPLE} ${ORNAVEL_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config finds the cross-built libraries only, never the system's.
set(ornavel_pc_dirs)
foreach(prefix ${ORNAVEL_WIN_PREFIX})
  list(APPEND ornavel_pc_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" ornavel_pc_dirs "${ornavel_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${ornavel_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
