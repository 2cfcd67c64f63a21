#!/usr/bin/env bash
# The compile gate of the Windows window program: every source that its Windows build
# compiles (the front ends' folders without the POSIX and Linux files) is compiled for Windows by MinGW-w64,
# syntax only, against the Qt 6 headers of this machine with Qt's win32-g++ mkspec.
# No Qt for Windows is needed; what it catches are the places where Windows types differ
# (QSerialPort::Handle is a HANDLE there), missing Windows headers and the like.
set -euo pipefail
cd "$(dirname "$0")/.."

CXX="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
QT_INCLUDE="${QT_INCLUDE:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)}"
QT_SPECS="${QT_SPECS:-$(qmake6 -query QT_HOST_DATA 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6)/mkspecs}"

# The files CMake picks for Windows: the *_win.cpp of each pair, the *_other.cpp where
# there is no Windows file, and every file without a platform in its name.
sources=()
for file in src/serial/*.cpp src/console/*.cpp src/record/*.cpp src/window/*.cpp src/app/*.cpp; do
  name="${file%.cpp}"
  case "$name" in
    *_posix | *_linux) continue ;;
    *_other) [[ -f "${name%_other}_win.cpp" ]] && continue ;;
  esac
  sources+=("$file")
done

# What Qt's CMake package gives a Windows program (UNICODE, the modules' includes), and the
# definitions the front ends' CMakeLists.txt give their sources in the Windows install layout.
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Werror
       -DUNICODE -D_UNICODE -DWIN32 -DQT_NO_DEBUG -Isrc
       -DQV_VERSION='"gate"' -DQV_IMAGES_FROM_BINDIR='"images"'
       -isystem "$QT_INCLUDE" -isystem "$QT_SPECS/win32-g++")
for module in QtCore QtGui QtWidgets QtSerialPort QtSql; do
  flags+=(-isystem "$QT_INCLUDE/$module")
done

check() {
  "$CXX" "${flags[@]}" "$1" || { echo "error: $1 does not compile for Windows" >&2; return 1; }
}
export -f check
export CXX
flagsText="$(printf '%q ' "${flags[@]}")"
export flagsText
if ! printf '%s\0' "${sources[@]}" |
    xargs -0 -n1 -P"${JOBS:-2}" bash -c 'eval "flags=($flagsText)"; check "$0"'; then
  exit 1
fi
echo "Qt gate: ${#sources[@]} Windows sources of qv5713-upgrade compile against the Qt 6 headers"
