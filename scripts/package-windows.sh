#!/usr/bin/env bash
# make package-windows: in the Windows build folder,
#   qv5713-upgrade-<version>-win64.zip  one folder, all a technician needs, nothing to install:
#     qv5713-upgrade.exe  the window (double-click)
#     qv5713-upgrade.com  the console program (cmd, PowerShell, .bat: "qv5713-upgrade --help")
#     images\             where Application.hex and Programs.hex go
#     README.txt          for Windows users (data/windows/README.txt), LICENSE.txt
#   qv5713-upgrade-<version>-win64.msi  the same programs and texts installed per machine
#     (data/windows/qv5713-upgrade.wxs, built with wixl from msitools)
# Both programs are linked statically (Qt included) and stripped; they need only the DLLs
# every Windows has. Builds what is missing first, Qt for Windows included.
#
# Signing: with SIGN_CERT (the certificate chain, PEM or DER) and SIGN_KEY (its private key)
# both given, the two programs and the MSI are signed with osslsigncode (Authenticode,
# SHA-256), without a time stamp: nothing is sent anywhere, and the signature holds as long
# as the certificate does. SIGN_PASS_FILE names a file holding the key's password. Without
# SIGN_CERT and SIGN_KEY nothing is signed, and a note says so.
# PACKAGE_DIR: where the zip and the MSI go, and their files in package/ (the build folder
# when not given).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${BUILD_WINDOWS:-build-windows}"
JOBS="${JOBS:-2}"
OUT="${PACKAGE_DIR:-$BUILD}"
SIGN_CERT="${SIGN_CERT:-}"
SIGN_KEY="${SIGN_KEY:-}"
SIGN_PASS_FILE="${SIGN_PASS_FILE:-}"

fail() { echo "error: $*" >&2; exit 2; }
if [ -n "$SIGN_CERT$SIGN_KEY" ]; then
  [ -n "$SIGN_CERT" ] && [ -n "$SIGN_KEY" ] || fail "SIGN_CERT and SIGN_KEY go together"
  for file in "$SIGN_CERT" "$SIGN_KEY" ${SIGN_PASS_FILE:+"$SIGN_PASS_FILE"}; do
    [ -f "$file" ] && [ -r "$file" ] || fail "cannot read $file"
  done
fi

qt_prefix="$(scripts/build-qt-windows.sh)"
cmake -S . -B "$BUILD" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr -DQV_WITH_QT=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS" --target qv5713-upgrade qv5713-upgrade-console

version="$(sed -n 's/^project(qv5713_upgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
name="qv5713-upgrade-$version-win64"
stage="$OUT/package/$name"
rm -rf "$OUT/package"
mkdir -p "$stage/images" "$OUT"

# sign FILE: signed in place when a certificate is given.
sign() {
  [ -n "$SIGN_CERT" ] || return 0
  osslsigncode sign -certs "$SIGN_CERT" -key "$SIGN_KEY" ${SIGN_PASS_FILE:+-readpass "$SIGN_PASS_FILE"} \
    -h sha256 -n "QV/5713 Software Upgrade" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}

for program in qv5713-upgrade.exe qv5713-upgrade.com; do
  x86_64-w64-mingw32-strip -o "$stage/$program" "$BUILD/$program"
  sign "$stage/$program"
done
# Text for Notepad: CRLF line ends.
sed "s/@VERSION@/$version/g; s/\r\$//; s/\$/\r/" data/windows/README.txt >"$stage/README.txt"
sed 's/\r$//; s/$/\r/' LICENSE >"$stage/LICENSE.txt"
# Fixed times and order, so that the same build gives the same archive.
find "$stage" -exec touch -d "@$(git log -1 --format=%ct 2>/dev/null || echo 0)" {} +
rm -f "$OUT/$name.zip"
zip_path="$(realpath "$OUT")/$name.zip"
(cd "$OUT/package" && find "$name" | LC_ALL=C sort | zip -q -X -9 "$zip_path" -@)

# The product code follows from the upgrade code and the version: every build of one version
# is the same product to Windows Installer, and a higher version replaces it.
upgrade_code="$(sed -n 's/.*<?define UpgradeCode = "\([0-9A-F-]*\)"?>.*/\1/p' data/windows/qv5713-upgrade.wxs)"
product_code="$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
  "$upgrade_code" "$version")"
# wixl takes the files' paths relative to the working folder.
rm -f "$OUT/$name.msi"
wixl -a x64 -D Version="$version" -D ProductCode="$product_code" -D Stage="$(realpath --relative-to=. "$stage")" \
  -D Data=data/windows -o "$OUT/$name.msi" data/windows/qv5713-upgrade.wxs
sign "$OUT/$name.msi"

for file in "$OUT/$name.zip" "$OUT/$name.msi"; do echo "$file: $(du -k "$file" | cut -f1) KiB"; done
unzip -l "$OUT/$name.zip"
if [ -n "$SIGN_CERT" ]; then
  echo "signed with $SIGN_CERT (no time stamp): qv5713-upgrade.exe, qv5713-upgrade.com, $name.msi"
else
  echo "note: not signed: set SIGN_CERT and SIGN_KEY to sign the programs and the MSI" >&2
fi
