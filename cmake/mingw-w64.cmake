# Cross build for 64-bit Windows with MinGW-w64, tests run under Wine.
#
# The posix flavour of the compiler is used because its libstdc++ has
# std::thread (through winpthreads), which the tests need; the win32 flavour
# of GCC 12 has none. The GCC runtime, libstdc++ and winpthreads are linked
# statically so a built .exe or .dll runs under Wine (or on a Windows machine)
# without any MinGW DLL beside it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take the static archive of every library it can
# (libgcc, libstdc++, libwinpthread); the Win32 system DLLs have none and stay
# dynamic.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test executables run under the 64-bit Wine loader, called directly rather
# than through Debian's /usr/bin/wine wrapper, which only picks a loader and
# warns about a missing 32-bit Wine that 64-bit programs do not need.
#
# Every run gets the same environment: a prefix of its own inside the build
# tree (never the user's ~/.wine), no debug chatter, and neither the offer to
# download Mono and Gecko (mscoree, mshtml) nor desktop menu entries: a dialog
# nobody can answer on a machine without a display, and files outside the
# tree. The prefix is booted once, and its wineserver kept alive across the
# many short test processes, by the fixture in cmake/WineTesting.cmake.
# cmake/run-under-wine.sh starts each program, and starts it again when Wine
# failed to launch it at all.
find_program(ORVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
find_program(ORVANE_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(NOT DEFINED ORVANE_WINEPREFIX)
  set(ORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
endif()
set(ORVANE_WINE_ENVIRONMENT
  "WINEPREFIX=${ORVANE_WINEPREFIX}"
  "WINESERVER=${ORVANE_WINESERVER}"
  "WINEDEBUG=-all"
  "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")
if(ORVANE_WINE AND ORVANE_WINESERVER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${ORVANE_WINE_ENVIRONMENT}
      /bin/sh "${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh" ${ORVANE_WINE})
endif()
