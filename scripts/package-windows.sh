#!/usr/bin/env bash
# make package-windows: qv5713-upgrade-<version>-win64.zip, in the Windows build folder.
# One folder inside, all a technician needs and nothing to install:
#   qv5713-upgrade.exe  the window (double-click)
#   qv5713-upgrade.com  the console program (cmd, PowerShell, .bat: "qv5713-upgrade --help")
#   images\             where Application.hex and Programs.hex go
#   README.txt          this project's README, with the Windows section first to read
#   LICENSE.txt
# Both programs are linked statically (Qt included) and stripped; they need only the DLLs
# every Windows has. Builds what is missing first, Qt for Windows included.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${BUILD_WINDOWS:-build-windows}"
JOBS="${JOBS:-2}"

qt_prefix="$(scripts/build-qt-windows.sh)"
cmake -S . -B "$BUILD" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr -DQV_WITH_QT=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS" --target qv5713-upgrade qv5713-upgrade-console

version="$(sed -n 's/^project(qv5713_upgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="qv5713-upgrade-$version-win64"
stage="$BUILD/package/$name"
rm -rf "$BUILD/package"
mkdir -p "$stage/images"
for program in qv5713-upgrade.exe qv5713-upgrade.com; do
  x86_64-w64-mingw32-strip -o "$stage/$program" "$BUILD/$program"
done
# Text for Notepad: CRLF line ends.
sed 's/\r$//; s/$/\r/' README.md >"$stage/README.txt"
sed 's/\r$//; s/$/\r/' LICENSE >"$stage/LICENSE.txt"
# Fixed times and order, so that the same build gives the same archive.
find "$stage" -exec touch -d "@$(git log -1 --format=%ct 2>/dev/null || echo 0)" {} +
rm -f "$BUILD/$name.zip"
(cd "$BUILD/package" && find "$name" | LC_ALL=C sort | zip -q -X -9 "../$name.zip" -@)
echo "$BUILD/$name.zip: $(du -k "$BUILD/$name.zip" | cut -f1) KiB"
unzip -l "$BUILD/$name.zip"
