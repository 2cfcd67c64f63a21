#!/usr/bin/env bash
# scripts/check-windows-resources.sh PROGRAM.exe PROGRAM.com
# The resources of the two Windows programs (cmake/QvWindowsProgram.cmake), read back from
# the built files with wrestool and windres (MinGW binutils) and, for the version, through
# Windows' own GetFileVersionInfo under wine (WINE, WINEPREFIX: a prefix whose server runs):
#   - the icon: every image of its icon group is the desktop menu's PNG, byte for byte;
#   - the version resource: product name, file description, file and product version
#     (the project's), LICENSE's copyright line, the file's own name;
#   - the manifest: asInvoker, per-monitor DPI awareness v2, Windows 10 and 11, long paths.
# Prints one line per file; fails on the first difference.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM.exe PROGRAM.com" >&2; exit 2; }
window="$(realpath "$1")"
console="$(realpath "$2")"
cd "$(dirname "$0")/.."

WINE="${WINE:-$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)}"
fail() { echo "check-windows-resources: $*" >&2; exit 1; }

version="$(sed -n 's/^project(qv5713_upgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
IFS=. read -r major minor patch <<<"$version"
version4="$major.$minor.${patch:-0}.0"
copyright="$(grep -m1 '^Copyright ' LICENSE)"
product="QV/5713 Software Upgrade"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

check() {
  local file=$1 description=$2
  local name
  name="$(basename "$file")"
  [ -f "$file" ] || fail "$file is missing"

  # The icon group as an .ico file, its images taken out as they are stored.
  rm -rf "$scratch/icon"
  mkdir -p "$scratch/icon"
  wrestool -x -t14 "$file" -o "$scratch/icon/group.ico" 2>/dev/null
  [ -s "$scratch/icon/group.ico" ] || fail "$name: no icon group"
  (cd "$scratch/icon" && icotool -x group.ico)
  local size
  for size in 16 32 48 64 256; do
    local image=("$scratch"/icon/group_*_"${size}x${size}"x32.png)
    [ -f "${image[0]}" ] || fail "$name: the icon has no ${size}x${size} image"
    cmp -s "${image[0]}" "data/icons/qv5713-upgrade-$size.png" ||
      fail "$name: the ${size}x${size} icon is not data/icons/qv5713-upgrade-$size.png"
  done

  # The version resource as MinGW's windres reads it back.
  x86_64-w64-mingw32-windres -i "$file" -O rc >"$scratch/resources.rc" 2>/dev/null ||
    fail "$name: windres cannot read its resources"
  local fields=("FileDescription" "$description" "FileVersion" "$version" "ProductVersion" "$version"
                "ProductName" "$product" "OriginalFilename" "$name" "LegalCopyright" "$copyright")
  local i
  for ((i = 0; i < ${#fields[@]}; i += 2)); do
    grep -qxF "      VALUE \"${fields[i]}\", \"${fields[i + 1]}\"" "$scratch/resources.rc" ||
      fail "$name: ${fields[i]} is not \"${fields[i + 1]}\": $(grep -F "\"${fields[i]}\"" "$scratch/resources.rc" || echo missing)"
  done
  grep -qxF " FILEVERSION ${version4//./, }" "$scratch/resources.rc" ||
    fail "$name: FILEVERSION is not ${version4//./, }"

  # The application manifest.
  wrestool -x --raw -t24 -n1 "$file" >"$scratch/manifest.xml" || fail "$name: no manifest"
  python3 - "$scratch/manifest.xml" "$name" <<'EOF' || exit 1
import sys
import xml.etree.ElementTree as ET

path, name = sys.argv[1], sys.argv[2]
asm1, asm3 = "urn:schemas-microsoft-com:asm.v1", "urn:schemas-microsoft-com:asm.v3"
compat = "urn:schemas-microsoft-com:compatibility.v1"
ws2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
root = ET.parse(path).getroot()
found = {
    "execution level": [e.get("level") for e in root.iter(f"{{{asm3}}}requestedExecutionLevel")],
    "DPI awareness": [e.text for e in root.iter(f"{{{ws2016}}}dpiAwareness")],
    "long paths": [e.text for e in root.iter(f"{{{ws2016}}}longPathAware")],
    "supported OS": [e.get("Id") for e in root.iter(f"{{{compat}}}supportedOS")],
}
wanted = {
    "execution level": ["asInvoker"],
    "DPI awareness": ["PerMonitorV2"],
    "long paths": ["true"],
    # Windows 10 and Windows 11.
    "supported OS": ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"],
}
if root.tag != f"{{{asm1}}}assembly":
    sys.exit(f"check-windows-resources: {name}: the manifest is not an assembly")
for key, value in wanted.items():
    if found[key] != value:
        sys.exit(f"check-windows-resources: {name}: manifest {key} is {found[key]}, not {value}")
EOF

  # The version as Windows reads it (GetFileVersionInfo, through the scripting host's
  # FileSystemObject).
  local read_back
  read_back="$("$WINE" cscript //nologo "Z:${scratch//\//\\}\\version.js" "Z:${file//\//\\}" 2>/dev/null |
    tr -d '\r')"
  [ "$read_back" = "$version4" ] || fail "$name: Windows reads its version as \"$read_back\", not $version4"
  echo "$name: icon as data/icons has it, version $read_back \"$description\", manifest asInvoker, PerMonitorV2, Windows 10/11, long paths"
}

cat >"$scratch/version.js" <<'EOF'
WScript.Echo(new ActiveXObject("Scripting.FileSystemObject").GetFileVersion(WScript.Arguments(0)));
EOF
check "$window" "$product"
check "$console" "$product (console)"
