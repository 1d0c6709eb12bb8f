# 64-bit Windows with MinGW-w64 (the posix threading flavour), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MORVU_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORVU_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORVU_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MORVU_TARGET_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVU_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry the C++ and threading runtimes inside, so that they run under
# Wine without the compiler's DLLs; the library DLL needs only system DLLs
# (the C runtime, kernel32 and bcrypt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")  # any part of the compiler's runtime it uses goes inside

# Debian installs the Wine loader outside the PATH. Wine keeps its prefix
# (its Windows directory) in the build tree and stays quiet; programs linked
# to the DLL find it at the top of the build tree through WINEPATH.
find_program(MORVU_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)
set(MORVU_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix of the test runs")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${MORVU_WINE_PREFIX} WINEPATH=${CMAKE_BINARY_DIR} WINEDEBUG=-all
    ${MORVU_WINE})
