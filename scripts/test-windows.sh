#!/usr/bin/env bash
# make test-windows: cross-compiles everything that needs no Qt for 64-bit Windows with
# MinGW-w64, runs its tests under wine, and compiles every source of the Windows window
# program against the Qt 6 headers (syntax only).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${BUILD_WINDOWS:-build-windows}"
JOBS="${JOBS:-2}"
WINE="$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

# No optimisation: the tests do not need speed, and the build is most of the run's time.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE= -DQV_WITH_QT=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$BUILD"

# One prefix of the build's own, and one wine server kept up for the whole run: without it
# every test program would start (and wait out) a server of its own.
export WINEPREFIX="$PWD/$BUILD/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko set-up dialogs: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p
"$WINE" wineboot -i >/dev/null 2>&1
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

(cd "$BUILD" && ctest --output-on-failure --timeout 120 -j"$JOBS")

bash scripts/windows-qt-gate.sh
