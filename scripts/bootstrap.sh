#!/usr/bin/env bash
# Installs the Debian packages this project needs when they are missing. Idempotent: a
# machine that has them all is left alone and nothing is fetched.
#   scripts/bootstrap.sh            build and test
#   scripts/bootstrap.sh extra ...  also the named extras: bench (srecord), gui (Xvfb),
#                                   fuzz (clang, compiler-rt), package (dpkg-dev, file,
#                                   lintian), windows (MinGW-w64, wine, GoogleTest's sources,
#                                   what builds Qt from Debian's sources and what drives the
#                                   programs under wine, wixl for the MSI, osslsigncode and
#                                   openssl to sign, icoutils to read resources; then Qt for
#                                   Windows itself, built into a cache outside the clone when
#                                   that is missing: scripts/build-qt-windows.sh)
set -euo pipefail

build_qt_windows=0
packages=(cmake g++ ninja-build make pkg-config qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libgtest-dev
          libgl-dev help2man)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(srecord) ;;
    gui) packages+=(xvfb xauth x11-utils imagemagick xdotool twm) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix wine64 googletest dpkg-dev tcl python3
                        xvfb xdotool imagemagick zip unzip wixl osslsigncode icoutils openssl)
             build_qt_windows=1 ;;
    package) packages+=(dpkg-dev file lintian) ;;
    *) echo "bootstrap: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "bootstrap: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Qt for Windows: built once into its cache (30-60 minutes on two cores), reused after.
if [ "$build_qt_windows" = 1 ]; then
  "$(dirname "$0")/build-qt-windows.sh" >/dev/null
fi
