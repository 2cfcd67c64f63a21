#!/usr/bin/env bash
# The Debian packages themselves, on Linux, as root or with sudo (CI runs as root on a
# throwaway machine): builds them, installs both with dpkg, runs the installed utility
# (--version, --help, --check with the images in the installed data folder, and a headless
# upgrade against the installed simulator to "Programming successful!"), checks the service
# record folder the installation made, then purges both and checks that nothing of them is
# left.
#   scripts/test-package.sh [BUILD]
# A copy of the packages installed already (an earlier run that stopped half-way) is
# purged first. Images that someone put in the data folder are never touched: the test
# stops and names them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
packages=(qv5713-upgrade qv5713-upgrade-tools)
images=/usr/share/qv5713-upgrade/images

[ "$(uname -s)" = Linux ] || { echo "test-package: Linux only" >&2; exit 2; }
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "test-package: needs root (or sudo) for dpkg" >&2; exit 2; }
  sudo="sudo"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qv5713-package.XXXXXX")
sim_pid=""
installed_here=0
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  # A test that failed half-way leaves nothing installed either.
  if [ "$installed_here" = 1 ]; then
    $sudo rm -f "$images/Application.hex" "$images/Programs.hex"
    $sudo dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-package: FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
seconds_since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }

started=$(date +%s.%N)
step "building the packages"
cmake --build "$BUILD" --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
package_seconds=$(seconds_since "$started")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
arch=$(dpkg --print-architecture)
debs=()
for p in "${packages[@]}"; do
  deb="$BUILD/${p}_${version}_${arch}.deb"
  [ -f "$deb" ] || fail "no $deb"
  debs+=("$deb")
done

if command -v lintian >/dev/null 2>&1; then
  step "lintian"
  lintian_flags=(--fail-on error)
  [ "$(id -u)" -eq 0 ] && lintian_flags+=(--allow-root)
  lintian "${lintian_flags[@]}" "${debs[@]}" | sed 's/^/   /' || fail "lintian reports errors"
fi

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qv '^not-installed$'; }
for p in "${packages[@]}"; do
  if installed "$p"; then
    step "purging the $p installed before"
    $sudo dpkg --purge "$p" >/dev/null
  fi
done
if [ -d "$images" ] && [ -n "$(ls -A "$images")" ]; then
  fail "$images holds files of someone's; move them away first: $(ls -A "$images" | tr '\n' ' ')"
fi

# The machine's service record folder: made on installation for the serial ports' group,
# removed by the purge unless it holds a record (one of someone's stays).
record_folder=/var/lib/qv5713-upgrade
record_folder_held=0
[ -d "$record_folder" ] && [ -n "$(ls -A "$record_folder")" ] && record_folder_held=1

step "dpkg -i ${debs[*]##*/}"
installed_here=1
$sudo dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
dpkg -L "${packages[@]}" | sort -u >"$work/files"
echo "   $(grep -c . "$work/files") paths installed"

step "the service record folder $record_folder"
[ "$(stat -c '%U:%G %a' "$record_folder" 2>&1)" = "root:dialout 2775" ] ||
  fail "$record_folder is $(stat -c '%U:%G %a' "$record_folder" 2>&1), not root:dialout 2775"

utility=/usr/bin/qv5713-upgrade
[ "$(command -v qv5713-upgrade)" = "$utility" ] || fail "qv5713-upgrade is not on the PATH as $utility"

# Every port points at a path that does not exist unless the test points it elsewhere.
for n in 1 2 3 4 5 6 7 8; do export "QV5713_PORT_$n=$work/no-port-$n"; done
# The installed utility keeps its service record in the scratch folder, not the machine's.
export QV5713_RECORD="$work/service-record.sqlite"
export QT_QPA_PLATFORM=offscreen
cd "$work"   # a folder without images: nothing may come from where the test stands

step "qv5713-upgrade --version"
[ "$("$utility" --version)" = "qv5713-upgrade $version" ] || fail "--version says '$("$utility" --version)'"

step "qv5713-upgrade --help names the folders searched"
"$utility" --help >help.txt || fail "--help exit $?"
grep -qE "^ +1\. /usr/bin$" help.txt && grep -qE "^ +2\. $images$" help.txt ||
  { cat help.txt; fail "--help does not list /usr/bin, then $images"; }

step "the manual page"
man_page=$(grep -E '/man1/qv5713-upgrade\.1\.gz$' "$work/files") || fail "no manual page installed"
# grep reads to the end: one that quit at the first match would leave sed a broken pipe,
# which pipefail counts as a failure.
gzip -dc "$man_page" | sed 's/\\-/-/g' | grep "$images" >/dev/null || fail "the manual page does not name $images"

step "qv5713-upgrade --check with the images in $images"
$sudo /usr/bin/qv5713-mkimage --kind app --out "$images/Application.hex" --size 262144 --seed 2024
$sudo /usr/bin/qv5713-mkimage --kind data --out "$images/Programs.hex" --size 65536 --sections 2 --seed 37
status=0
"$utility" --check >check.txt 2>check.err || status=$?
cat check.txt
[ "$status" -eq 0 ] && [ ! -s check.err ] || { cat check.err; fail "--check exit $status"; }
head -n1 check.txt | grep -q "^Image folder: $images (searched in order: /usr/bin, $images)$" ||
  fail "--check does not say that the images came from $images"
grep -q "^$images/Application.hex: " check.txt && grep -q "^$images/Programs.hex: " check.txt ||
  fail "--check did not check both images in $images"

step "a headless upgrade with the installed utility against the installed simulator"
/usr/bin/qv5713-sim --link "$work/port1" --out "$work/received" --once >sim.out 2>sim.err &
sim_pid=$!
for _ in $(seq 200); do [ -e "$work/port1" ] && break; sleep 0.05; done
[ -e "$work/port1" ] || { cat sim.err; fail "the simulator did not start"; }
status=0
QV5713_PORT_1="$work/port1" timeout 300 "$utility" --headless --port 1 >run.out 2>run.err || status=$?
cat run.out
[ "$status" -eq 0 ] || { cat run.err; fail "the upgrade ended with exit code $status"; }
# Status lines only: the identity, the indented progress lines and the summary set aside.
last_status=$(grep -v -e '^Instrument: ' -e '^  ' -e '^Sent: ' run.out | tail -n1)
[ "$last_status" = "Programming successful!" ] || fail "the last status is not \"Programming successful!\""
grep '^S3' "$images/Application.hex" | cmp -s - "$work/received/application.s3" &&
  grep '^S3' "$images/Programs.hex" | cmp -s - "$work/received/data.s3" ||
  fail "the instrument did not receive the images byte for byte"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

step "dpkg --purge ${packages[*]}"
$sudo rm -f "$images/Application.hex" "$images/Programs.hex"
installed_here=0
$sudo dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge"; }
for p in "${packages[@]}"; do
  ! installed "$p" || fail "$p is still known to dpkg: $(dpkg-query -W -f='${db:Status-Status}' "$p")"
done
left=()
while IFS= read -r path; do
  # A folder that another package owns (/usr/bin, /usr/share/man/man1, ...) stays.
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
  fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
[ "$record_folder_held" = 1 ] || [ ! -e "$record_folder" ] || fail "the purge left the empty $record_folder"
echo "   all $(grep -c . "$work/files") paths gone or owned by other packages"

echo "test-package: passed (packages built in ${package_seconds} s; all in $(seconds_since "$started") s)"
