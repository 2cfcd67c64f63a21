#!/usr/bin/env bash
# Builds the Qt for Windows this project links against: a static, release, minimal qtbase
# (Core, Gui, Widgets, Sql with its bundled SQLite driver) for x86_64 Windows, cross-built
# from Debian's own qt6-base sources with Debian's MinGW-w64 (posix threads) and the host's
# Qt 6 tools. The result is cached outside the clone, in a folder named after the Qt version,
# the MinGW version and a hash of everything that shapes the build; a finished cache is
# reused as it is, so a second run costs nothing.
#
#   scripts/build-qt-windows.sh           build when missing; print the install prefix
#   scripts/build-qt-windows.sh --prefix  print the prefix it would use, build nothing
#
# Environment: QV_CACHE (default /var/cache/qv5713) holds the installs, the lock and
# the build logs; QV_QT_SCRATCH (default $QV_CACHE/qt-scratch) the sources and the build
# tree, removed after a successful install; JOBS (default: the number of cores).
# Needs root (or sudo) only for the deb-src stanzas and apt-get update, once.
#
# Debian's qtbase tarball has no bundled SQLite (it is stripped as "not the preferred form of
# modification"), so the SQLite driver is given the amalgamation made from Debian's own
# sqlite3 source package (with its security patches) by tclsh, the way upstream makes it.
set -euo pipefail

cache="${QV_CACHE:-/var/cache/qv5713}"
scratch="${QV_QT_SCRATCH:-$cache/qt-scratch}"
jobs="${JOBS:-$(nproc)}"
mingw=x86_64-w64-mingw32
here="$(cd "$(dirname "$0")" && pwd)"

# Qt's version is the host's: its tools (moc, rcc, uic) build the Windows libraries.
qt_package_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
[ -n "$qt_package_version" ] || { echo "build-qt-windows: qt6-base-dev is not installed (scripts/bootstrap.sh)" >&2; exit 1; }
qt_version="${qt_package_version%%+*}"
qt_version="${qt_version%%-*}"
command -v "$mingw-g++-posix" >/dev/null ||
  { echo "build-qt-windows: $mingw-g++-posix is missing (scripts/bootstrap.sh extra windows)" >&2; exit 1; }
mingw_version="$("$mingw-gcc-posix" -dumpfullversion)"
mingw_major="${mingw_version%%[.-]*}"
# Where the host Qt's CMake packages are (Qt6HostInfo among them).
host_cmake_dir="$(qtpaths6 --query QT_INSTALL_LIBS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu)/cmake"

# What shapes the build. Tablet events are off (Debian's tarball has no wintab.h); direct2d
# stays on (Qt 6.4's DirectWrite font engine needs it); Qt Test is in, for the unit tests
# that run under wine; Qt SQL with its own SQLite for the service record.
options=(-xplatform win32-g++ -qt-host-path /usr -release -static -static-runtime
         -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-glib
         -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -no-freetype
         -no-feature-network -no-feature-printsupport -no-feature-concurrent
         -no-feature-xml -no-feature-vulkan -no-feature-tabletevent
         -sql-sqlite -qt-sqlite
         -no-sql-mysql -no-sql-psql -no-sql-odbc -no-sql-oci -no-sql-ibase -no-sql-db2)
toolchain="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $mingw-gcc-posix)
set(CMAKE_CXX_COMPILER $mingw-g++-posix)
set(CMAKE_RC_COMPILER $mingw-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
"
sqlite_package_version="$(apt-cache policy libsqlite3-0 2>/dev/null | sed -n 's/^  Installed: //p')"
case "$sqlite_package_version" in ''|'(none)') sqlite_package_version="$(apt-cache policy libsqlite3-0 | sed -n 's/^  Candidate: //p')" ;; esac
hash="$(printf '%s\n' "$qt_package_version" "$sqlite_package_version" "$mingw_version" "${options[*]}" "$toolchain" |
        sha256sum | cut -c1-10)"
prefix="$cache/qt-$qt_version-mingw-$mingw_major-$hash"

if [ "${1:-}" = "--prefix" ]; then echo "$prefix"; exit 0; fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

mkdir -p "$cache"
# One build at a time: a second caller waits for the first and then finds the cache.
exec 9>"$cache/qt-build.lock"
if ! flock -n 9; then
  echo "build-qt-windows: another build of Qt is running; waiting for it" >&2
  flock 9
fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

log="$cache/qt-$qt_version-mingw-$mingw_major-$hash.log"
echo "build-qt-windows: building Qt $qt_version for Windows into $prefix (log: $log)" >&2
start=$(date +%s)
build() {
  set -ex
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"

  # deb-src stanzas matching the configured deb ones, so that apt-get source finds qt6-base.
  if ! apt-cache showsrc qt6-base 2>/dev/null | grep '^Package: qt6-base' >/dev/null; then
    srcs=/etc/apt/sources.list.d/qv5713-deb-src.sources
    tmp="$(mktemp)"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ "$f" = "$srcs" ] && continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           { n = split($0, line, "\n"); deb = 0; out = ""
             for (i = 1; i <= n; i++) {
               if (line[i] ~ /^Types:/) {
                 if (line[i] ~ /[ \t]deb([ \t]|$)/) deb = 1
                 line[i] = "Types: deb-src"
               }
               out = out (i > 1 ? "\n" : "") line[i]
             }
             if (deb) print out }' "$f" >>"$tmp"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$tmp.list"
      [ -s "$tmp.list" ] && $sudo cp "$tmp.list" /etc/apt/sources.list.d/qv5713-deb-src.list
    fi
    [ -s "$tmp" ] && $sudo cp "$tmp" "$srcs" && $sudo chmod 644 "$srcs"
    rm -f "$tmp" "$tmp.list"
    $sudo apt-get update -qq
  fi

  # The sources of exactly the host's Qt.
  mkdir -p "$scratch"
  cd "$scratch"
  source_dir="$(find . -maxdepth 1 -type d -name "qtbase-everywhere-src-$qt_version" | head -1)"
  if [ -z "$source_dir" ] || [ ! -f "$source_dir/.qv-unpacked" ]; then
    rm -rf ./qtbase-everywhere-src-* ./qt6-base_*
    apt-get source --download-only "qt6-base=$qt_package_version"
    dpkg-source --no-check -x ./qt6-base_*.dsc "qtbase-everywhere-src-$qt_version"
    source_dir="./qtbase-everywhere-src-$qt_version"
    touch "$source_dir/.qv-unpacked"
  fi
  source_dir="$(cd "$source_dir" && pwd)"

  # SQLite's amalgamation where Qt's SQLite driver looks for it.
  if [ ! -f "$source_dir/src/3rdparty/sqlite/sqlite3.c" ]; then
    rm -rf ./sqlite3_* ./sqlite3-src ./sqlite3-amalgamation
    apt-get source --download-only "sqlite3=$sqlite_package_version"
    dpkg-source --no-check -x ./sqlite3_*.dsc sqlite3-src
    mkdir sqlite3-amalgamation
    (cd sqlite3-amalgamation && ../sqlite3-src/configure --disable-tcl && make sqlite3.c)
    mkdir -p "$source_dir/src/3rdparty/sqlite"
    cp sqlite3-amalgamation/sqlite3.c sqlite3-amalgamation/sqlite3.h "$source_dir/src/3rdparty/sqlite/"
    rm -rf ./sqlite3-src ./sqlite3-amalgamation
  fi

  printf '%s' "$toolchain" >"$scratch/mingw-toolchain.cmake"
  rm -rf "$scratch/build" "$prefix"
  mkdir -p "$scratch/build"
  cd "$scratch/build"
  "$source_dir/configure" -prefix "$prefix" "${options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$scratch/mingw-toolchain.cmake" \
       -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
  cmake --build . --parallel "$jobs"
  cmake --install .
}
# A subshell of its own, so that set -e holds inside it.
set +e
(build) >"$log" 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "build-qt-windows: the build failed; see $log" >&2
  tail -30 "$log" >&2
  exit 1
fi
end=$(date +%s)
size="$(du -sm "$prefix" | cut -f1)"
printf 'qt %s (%s), mingw %s, options: %s\nbuilt in %s s with %s jobs, %s MB installed\n' \
  "$qt_version" "$qt_package_version" "$mingw_version" "${options[*]}" \
  "$((end - start))" "$jobs" "$size" >"$prefix/.complete"
cp "$log" "$prefix/build.log"
rm -rf "$scratch/build"
echo "build-qt-windows: Qt $qt_version for Windows built in $((end - start)) s, $size MB: $prefix" >&2
echo "$prefix"
