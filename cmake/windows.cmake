# The Windows build (cmake/mingw-w64-x86_64.cmake): its programs and tests run under Wine here,
# through tests/wine/run.sh as the emulator, in a Wine prefix of the build folder's own.
# An install is one folder: the programs with their DLLs beside them, as Windows finds them.
set(CMAKE_INSTALL_BINDIR .)

set(ORNAVEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix CACHE PATH "Wine prefix of the tests")

# Where the DLLs are: Qt's, the cross-built libraries', and the compiler's runtime.
set(ORNAVEL_DLL_DIRS)
foreach(prefix ${ORNAVEL_WIN_PREFIX})
  list(APPEND ORNAVEL_DLL_DIRS ${prefix}/bin)
endforeach()
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    message(FATAL_ERROR "The compiler ${CMAKE_CXX_COMPILER} does not name ${dll}")
  endif()
  get_filename_component(dir ${found} DIRECTORY)
  get_filename_component(dir ${dir} REALPATH)
  list(APPEND ORNAVEL_DLL_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES ORNAVEL_DLL_DIRS)
set(ORNAVEL_WINEPATH "${ORNAVEL_DLL_DIRS}")

set(ORNAVEL_WINE_RUN ${CMAKE_BINARY_DIR}/wine/run)
file(CONFIGURE OUTPUT ${ORNAVEL_WINE_RUN} CONTENT [[#!/bin/sh
export ORNAVEL_WINEPREFIX="${ORNAVEL_WINEPREFIX:-@ORNAVEL_WINEPREFIX@}"
export ORNAVEL_WINEPATH="@ORNAVEL_WINEPATH@"
exec "@CMAKE_SOURCE_DIR@/tests/wine/run.sh" "$@"
]] @ONLY)
file(CHMOD ${ORNAVEL_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORNAVEL_WINE_RUN})

# The compiler's runtime goes beside the programs in the installer.
set(ORNAVEL_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND ORNAVEL_RUNTIME_DLLS ${found})
endforeach()

# Test areas and test files that check Linux-only behaviour (the X server, mdbtools' import, the
# shell launcher, the tests' own PostgreSQL server on a Unix socket, fork and rlimits, POSIX lock
# semantics); the rest runs under Wine.
set(ORNAVEL_WINDOWS_SKIPPED_AREAS desktop server package reliability)
set(ORNAVEL_WINDOWS_SKIPPED_TESTS rtl/stringlist_posix_test.cpp backup/launcher_test.cpp
    access/oracle_test.cpp access/damage_test.cpp access/launcher_test.cpp
    windows/box_caption_test.cpp windows/bring_back_test.cpp
    data/own_locks_test.cpp)
