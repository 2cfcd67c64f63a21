# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix),
# and running the results under wine (Debian: wine64). Programs are linked statically, so
# that they need no runtime DLLs beside them; so is Qt, built by
# scripts/build-qt-windows.sh, whose install prefix goes into CMAKE_PREFIX_PATH:
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=$(scripts/build-qt-windows.sh) -DQT_HOST_PATH=/usr
#
# Without Qt: -DQV_WITH_QT=OFF in place of the last line.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW_PREFIX x86_64-w64-mingw32)
# The posix threading model: std::thread and std::mutex as the host compiler has them.
set(CMAKE_C_COMPILER ${QV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_PREFIX}-windres)

# Packages are looked for under these roots only: MinGW's own, and every prefix given
# (Qt for Windows); the host's Qt tools are reached through QT_HOST_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# -O2 for Release as for the Linux build: GCC 12's -O3 warns of overlaps in std::string code
# that cannot happen (GCC bug 105651), and warnings are errors here.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")

# Debian installs wine64 outside PATH unless the wine package is there too.
find_program(QV_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine)
if(QV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE})
endif()
