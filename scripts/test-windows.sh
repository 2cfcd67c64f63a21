#!/usr/bin/env bash
# make test-windows: the Windows program built for real (MinGW-w64 against the Qt for
# Windows that scripts/build-qt-windows.sh keeps in its cache) and driven under wine:
#   1. every unit test of the Windows build, Qt's included, under ctest;
#   2. the port contract (tests/serial/ComPortContract.h) on two COM ports that wine maps
#      to pseudo-terminals joined back to back (tests/serial/relay_peer.py): the port under
#      test on one, the test playing the instrument on the other;
#   3. the real qv5713-upgrade.com upgrading the Linux simulator through COM1, mapped to
#      the simulator's pseudo-terminal: the images received byte for byte, and the exit
#      codes 0, 1, 2 and 3 as cmd /c sees them, the time per record against the same
#      upgrade on Linux; --list-ports; --history --csv and --csv-bom, the image paths kept
#      with '\'; the zip of make package-windows unpacked into a folder whose name has
#      non-ASCII letters, and --check and --help run there: piped, UTF-8 byte for byte
#      and the folders of that copy with '\'; on wine's console, in a code page that is
#      not UTF-8, the same letters;
#   4. the window (qv5713-upgrade.exe) on Xvfb, Start pressed, run to "Programming
#      successful!"; its picture is kept in the build folder, and with WINDOW_SHOT=1 as
#      docs/window-windows.png;
#   5. the MSI of make package-windows: msiexec /i /qn into a new wine prefix; the files,
#      %ProgramData%\QV5713 Upgrade\images, the Start-menu shortcut, the Apps & features entry
#      and its icon; the installed programs' icon, version and manifest
#      (scripts/check-windows-resources.sh) and --version; --check and an upgrade by the
#      installed .com, which find the images in %ProgramData% without --images; msiexec /x,
#      which leaves the images and the record;
#      a later version replacing this one;
#   6. make package-windows with a certificate made for the test: the programs and the MSI
#      verify against it; without one, nothing is signed.
# One wine prefix inside the build folder and one wine server, stopped at the end; the MSI
# gets a second prefix of its own. wine maps every COM port it is not told about to the
# machine's own serial devices; here COM1 and COM9 lead to this run's pseudo-terminals and
# every other COMn to nothing, checked before anything is opened, so no test can reach
# /dev/ttyS*.
# Times go to $BUILD/windows-times.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

BUILD="${BUILD_WINDOWS:-build-windows}"
LINUX_BUILD="${BUILD_LINUX:-build}"
JOBS="${JOBS:-2}"
WINE="$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)"
WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
# wine reads arguments, file names and the environment as UTF-8.
export LC_ALL=C.UTF-8
# Qt for Windows has its windows platform only (offscreen needs FreeType); a platform it
# lacks is a fatal error, which a Windows program shows in a message box nobody closes.
export QT_QPA_PLATFORM=windows

times="$root/$BUILD/windows-times.txt"
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
note_time() { mkdir -p "$(dirname "$times")"; printf '%-44s %s s\n' "$1" "$2" | tee -a "$times"; }
fail() { echo "test-windows: $*" >&2; exit 1; }
mkdir -p "$(dirname "$times")"
: >"$times"

# ---- Build ------------------------------------------------------------------------------

start=$(now)
qt_prefix="$(scripts/build-qt-windows.sh)"
note_time "Qt for Windows (build or cache)" "$(seconds "$start" "$(now)")"
head -n2 "$qt_prefix/.complete" | sed 's/^/  /'

start=$(now)
cmake -S . -B "$BUILD" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_PREFIX_PATH="$qt_prefix" -DQT_HOST_PATH=/usr -DQV_WITH_QT=ON >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"
note_time "Windows build (programs and tests)" "$(seconds "$start" "$(now)")"

# The simulator and the image generator are Linux programs.
start=$(now)
[ -f "$LINUX_BUILD/build.ninja" ] ||
  cmake -S . -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$LINUX_BUILD" --target qv5713-sim qv5713-mkimage qv5713-upgrade
note_time "Linux simulator (build or up to date)" "$(seconds "$start" "$(now)")"

# ---- One wine server, COM ports mapped --------------------------------------------------

work="$root/$BUILD/wine-run"
rm -rf "$work"
mkdir -p "$work/ports"
ports="$work/ports"
export WINEPREFIX="$root/$BUILD/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko set-up dialogs: nothing here needs them. No menu entries on this
# machine for the shortcuts the MSI makes.
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"

pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$WINESERVER" -k >/dev/null 2>&1 || true
  exit "$status"
}
trap cleanup EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# An X display of the run's own: Qt's windows platform (the unit tests' and the window's)
# draws on it through wine.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=("$!")
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# Makes WINEPREFIX when it is missing and starts its server with the COM ports mapped:
# COM1 the simulator's link, COM9 and COM10 the relay's; every other COMn maps to nothing. Read by
# wine's mount manager when its server starts, so the server is started anew after.
open_prefix() {
  mkdir -p "$WINEPREFIX"
  [ -f "$WINEPREFIX/system.reg" ] || "$WINE" wineboot -i >/dev/null 2>&1
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 256); do
      case $n in
        1) target="$ports/com1" ;;
        9) target="$ports/com9" ;;
        10) target="$ports/com10" ;;
        *) target="" ;;
      esac
      printf '"COM%d"="%s"\r\n' "$n" "$target"
    done
  } >"$work/ports.reg"
  "$WINE" regedit /S "$(winpath "$work/ports.reg")" >/dev/null 2>&1
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  "$WINESERVER" -p >/dev/null 2>&1
  "$WINE" cmd /c exit 0 >/dev/null 2>&1
  # The guard: COM1 to COM10 lead nowhere but to this run's own links.
  for n in $(seq 1 10); do
    link="$WINEPREFIX/dosdevices/com$n"
    [ -L "$link" ] || continue
    target="$(readlink "$link")"
    case "$target" in
      "$ports"/*) ;;
      *) fail "wine maps COM$n to $target, not to a pseudo-terminal of this run; stopping" ;;
    esac
  done
}
start=$(now)
open_prefix
note_time "wine prefix and server" "$(seconds "$start" "$(now)")"

# ---- 1. The unit tests ------------------------------------------------------------------

start=$(now)
# The relay's cases run alone below: ctest runs programs side by side, and the relay is one.
# The window's cases run one at a time: side by side on one display, wine hands the active
# window from one program to the other, and keys go astray. Under load wine now and then
# fails to start a program at all (no output, failed in milliseconds): such a case runs
# once more; a test that fails twice fails the step.
(cd "$BUILD" && ctest --output-on-failure --timeout 180 -j"$JOBS" --repeat until-pass:2 \
  -E 'ComPortContractOnComPorts|MainFormTest')
(cd "$BUILD" && ctest --output-on-failure --timeout 180 -R 'MainFormTest')
note_time "unit tests under wine (ctest)" "$(seconds "$start" "$(now)")"

# ---- 2. The port contract on two COM ports joined back to back -------------------------

start=$(now)
python3 tests/serial/relay_peer.py >"$work/relay.out" 2>"$work/relay.err" &
relay_pid=$!
pids+=("$relay_pid")
for _ in $(seq 100); do [ -s "$work/relay.out" ] && break; sleep 0.05; done
[ -s "$work/relay.out" ] || fail "the relay did not start: $(cat "$work/relay.err")"
read -r port_side far_side <"$work/relay.out"
ln -sfn "$port_side" "$ports/com9"
ln -sfn "$far_side" "$ports/com10"
QV_TEST_RELAY_PORTS="COM9 COM10" "$WINE" "$BUILD/serial_tests.exe" \
  --gtest_filter='ComPortContractOnComPorts/*' --gtest_brief=1
# The last case has ended the relay; should it still run, it ends here.
kill "$relay_pid" 2>/dev/null || true
wait "$relay_pid" 2>/dev/null || true
note_time "the port contract on COM ports joined back to back" "$(seconds "$start" "$(now)")"

# ---- 3. The console program against the simulator ---------------------------------------

images="$work/images"
scripts/make-samples.sh "$LINUX_BUILD" "$images" >/dev/null
sim_run=0
# Starts the simulator on COM1's link; its received images go to $work/sim-N/out.
start_sim() {
  sim_run=$((sim_run + 1))
  sim_dir="$work/sim-$sim_run"
  mkdir -p "$sim_dir"
  rm -f "$ports/com1"
  "$LINUX_BUILD/qv5713-sim" --once --link "$ports/com1" --out "$sim_dir/out" \
    --stats "$sim_dir/stats" "$@" \
    >"$sim_dir/sim.out" 2>"$sim_dir/sim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 100); do [ -e "$ports/com1" ] && break; sleep 0.05; done
  [ -e "$ports/com1" ] || fail "the simulator did not start: $(cat "$sim_dir/sim.err")"
}
stop_sim() { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
# The host's turnaround per record as the simulator measured it (--stats): from the last
# byte of its "OK" to the first byte of the next frame; mean and median in milliseconds.
turnaround() {
  grep -E '^[0-9]+$' "$sim_dir/stats" | sort -n |
    awk '{ v[NR] = $1; sum += $1 } END { if (NR) printf "%d records, mean %.2f ms, median %.2f ms", NR, sum / NR / 1000, v[int((NR + 1) / 2)] / 1000 }'
}
received_whole() {
  grep '^S3' "$images/Application.hex" | cmp -s - "$sim_dir/out/application.s3" &&
    grep '^S3' "$images/Programs.hex" | cmp -s - "$sim_dir/out/data.s3"
}

# A .bat as a technician's script would be: the bare name, which cmd resolves to the .com.
printf '%s\r\n' '@echo off' "set PATH=$(winpath "$root/$BUILD");%PATH%" \
  'qv5713-upgrade --headless %*' 'echo exit code %ERRORLEVEL%' 'exit /b %ERRORLEVEL%' >"$work/upgrade.bat"

# upgrade_case NAME EXPECTED_EXIT [SIMULATOR OPTION...] -- [UTILITY OPTION...]
upgrade_case() {
  local name=$1 expected=$2
  shift 2
  local sim_options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do sim_options+=("$1"); shift; done
  shift
  start_sim "${sim_options[@]}"
  local status=0 begin
  begin=$(now)
  "$WINE" cmd /c "$(winpath "$work/upgrade.bat")" --images "$(winpath "$images")" "$@" \
    >"$sim_dir/utility.out" 2>"$sim_dir/utility.err" || status=$?
  local took
  took=$(seconds "$begin" "$(now)")
  stop_sim
  grep -q "^exit code $expected"$'\r'"\?$" "$sim_dir/utility.out" && [ "$status" -eq "$expected" ] ||
    { cat "$sim_dir/utility.out" "$sim_dir/utility.err" >&2; fail "$name: exit $status, expected $expected"; }
  echo "upgrade under wine, $name: exit code $expected as cmd /c sees it (${took} s)"
  last_took=$took
}

upgrade_case "both areas" 0 --id "QV/5713 2.10" --chemistry 36 -- --port 1
received_whole || fail "the images the simulator received differ from the files"
echo "upgrade under wine: the simulator received both images byte for byte"
note_time "upgrade under wine (both areas, .com)" "$last_took"
echo "  turnaround per record under wine: $(turnaround)" | tee -a "$times"
upgrade_case "erase refused" 1 --id "QV/5713 2.10" --chemistry 36 --refuse AE -- --port 1
upgrade_case "no port" 2 -- --port 2
upgrade_case "up to date" 3 --id "QV/5713 2.24" --chemistry 37 -- --port 1

# The same upgrade on Linux, for the comparison.
start_sim --id "QV/5713 2.10" --chemistry 36
begin=$(now)
env QV5713_PORT_1="$ports/com1" QV5713_PORT_2="$work/none" \
  "$LINUX_BUILD/qv5713-upgrade" --headless --port 1 --images "$images" >"$sim_dir/utility.out" 2>&1 ||
  fail "the Linux upgrade failed: $(cat "$sim_dir/utility.out")"
note_time "the same upgrade on Linux" "$(seconds "$begin" "$(now)")"
stop_sim
echo "  turnaround per record on Linux: $(turnaround)" | tee -a "$times"

# --list-ports: COM1 with the simulator on it, and nothing else.
start_sim
list_status=0
"$WINE" "$BUILD/qv5713-upgrade.com" --list-ports >"$work/list.out" 2>"$work/list.err" || list_status=$?
stop_sim
tr -d '\r' <"$work/list.out" >"$work/list.txt"
grep -q '^1  COM1  free' "$work/list.txt" && [ "$(wc -l <"$work/list.txt")" -eq 1 ] && [ "$list_status" -eq 0 ] ||
  { cat "$work/list.out" "$work/list.err" >&2; fail "--list-ports: exit $list_status"; }
echo "--list-ports under wine: $(cat "$work/list.txt")"
rm -f "$ports/com1"
list_status=0
"$WINE" "$BUILD/qv5713-upgrade.com" --list-ports >"$work/list.out" 2>"$work/list.err" || list_status=$?
[ "$list_status" -eq 2 ] && grep -q 'No serial ports are available' "$work/list.err" ||
  { cat "$work/list.out" "$work/list.err" >&2; fail "--list-ports without a port: exit $list_status"; }
echo "--list-ports under wine without a port: exit 2, \"No serial ports are available.\""

# --history of the runs above: the CSV exact (LF never made CR LF, so CR LF stays CR LF),
# the image paths kept as Windows spells them; --csv-bom the same after EF BB BF.
"$WINE" "$BUILD/qv5713-upgrade.com" --history --csv >"$work/history.csv" 2>"$work/history.err" ||
  { cat "$work/history.err" >&2; fail "--history --csv failed"; }
"$WINE" "$BUILD/qv5713-upgrade.com" --history --csv-bom >"$work/history-bom.csv" 2>>"$work/history.err" ||
  { cat "$work/history.err" >&2; fail "--history --csv-bom failed"; }
head -c 3 "$work/history.csv" | cmp -s - <(printf 'id,') ||
  fail "--history --csv does not start with its header: $(head -c 20 "$work/history.csv" | od -c | head -n 2)"
cmp -s "$work/history-bom.csv" <(printf '\xEF\xBB\xBF'; cat "$work/history.csv") ||
  fail "--history --csv-bom is not the CSV after the byte order mark"
! grep -q $'\r\r' "$work/history.csv" || fail "--history --csv has CR CR LF line ends"
grep -qF "$(winpath "$images")\Application.hex" "$work/history.csv" ||
  { cat "$work/history.csv" >&2; fail "--history --csv does not show the image paths with '\\'"; }
echo "--history under wine: --csv CR LF exact, image paths with '\\'; --csv-bom the same after the byte order mark"

# The zip as a technician unpacks it, into a folder with non-ASCII letters in its name, the
# images copied into its "images": --check there finds them and finds them good.
start=$(now)
BUILD_WINDOWS="$BUILD" JOBS="$JOBS" SIGN_CERT="" SIGN_KEY="" bash scripts/package-windows.sh \
  >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "package-windows failed"; }
zip="$(ls "$BUILD"/qv5713-upgrade-*-win64.zip)"
msi="$(realpath "$(ls "$BUILD"/qv5713-upgrade-*-win64.msi)")"
note_time "package-windows (zip $(du -k "$zip" | cut -f1) KiB, MSI $(du -k "$msi" | cut -f1) KiB)" \
  "$(seconds "$start" "$(now)")"
grep -q '^note: not signed' "$work/package.log" || fail "package-windows did not say that nothing is signed"
folder="$work/Prüfstand Ωμέγα ÄÖÜ"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
unpacked="$(ls -d "$folder"/qv5713-upgrade-*-win64)"
cp "$images/Application.hex" "$images/Programs.hex" "$unpacked/images/"
unpacked_win="$(winpath "$unpacked")"
check_status=0
(cd "$unpacked" && "$WINE" ./qv5713-upgrade.com --check) >"$work/check.out" 2>"$work/check.err" || check_status=$?
# Piped: UTF-8, byte for byte; this copy's folders, as Windows spells them.
[ "$check_status" -eq 0 ] && grep -q 'Prüfstand Ωμέγα ÄÖÜ' "$work/check.out" &&
  grep -qF "Image folder: $unpacked_win\images (searched in order: $unpacked_win, $unpacked_win\images, " \
    "$work/check.out" && grep -qF '\QV5713 Upgrade\images)' "$work/check.out" &&
  ! grep -q '/' "$work/check.out" ||
  { cat "$work/check.out" "$work/check.err" >&2; fail "--check in $unpacked: exit $check_status"; }
# On a console (wine's, on a pseudo-terminal, in a code page that is not UTF-8), the same
# letters: bytes written to it would show as "PrÃ¼fstand".
check_status=0
(cd "$unpacked" && script -qfec "$WINE ./qv5713-upgrade.com --check" /dev/null) >"$work/check-console.raw" 2>&1 ||
  check_status=$?
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/check-console.raw" | tr -d '\r' >"$work/check-console.txt"
# The console breaks its lines at its width (80 columns): the line is looked for across them.
tr -d '\n' <"$work/check-console.txt" >"$work/check-console.flat"
[ "$check_status" -eq 0 ] && grep -qF "Image folder: $unpacked_win\images (searched" "$work/check-console.flat" ||
  { cat "$work/check-console.txt" >&2; fail "--check on a console in $unpacked: exit $check_status"; }
echo "--check on wine's console: \"$(grep -m1 -o 'Prüfstand[^\\]*' "$work/check-console.txt")\" as it is"
# --help: this copy's folders, ports and stops as Windows names them.
(cd "$unpacked" && "$WINE" ./qv5713-upgrade.com --help) >"$work/help.out" 2>"$work/help.err" ||
  { cat "$work/help.err" >&2; fail "--help failed"; }
tr -d '\r' <"$work/help.out" | grep -qxF "    1. $unpacked_win" &&
  tr -d '\r' <"$work/help.out" | grep -qxF "    2. $unpacked_win\images" &&
  grep -qF 'a device (COM3,' "$work/help.out" && grep -qF '143 by Ctrl+Break' "$work/help.out" &&
  ! grep -qE '/dev/|SIGTERM|dialout' "$work/help.out" ||
  { cat "$work/help.out" >&2; fail "--help does not name this copy's folders, COM3 and Ctrl+Break"; }
echo "--help under wine: the folders of the unpacked copy, COM3, Ctrl+C and Ctrl+Break"
check_status=0
"$WINE" "$BUILD/qv5713-upgrade.com" --check --images "$(winpath "$unpacked/images")" \
  >"$work/check2.out" 2>"$work/check2.err" || check_status=$?
[ "$check_status" -eq 0 ] ||
  { cat "$work/check2.out" "$work/check2.err" >&2; fail "--check --images $unpacked/images: exit $check_status"; }
echo "--check under wine, the zip unpacked in \"$(basename "$folder")\": exit 0"

# ---- 4. The window ----------------------------------------------------------------------

start=$(now)
start_sim --id "QV/5713 2.10" --chemistry 36
window_dir="$sim_dir"
"$WINE" "$BUILD/qv5713-upgrade.exe" --images "$(winpath "$images")" \
  >"$window_dir/window.out" 2>"$window_dir/window.err" &
window_pid=$!
pids+=("$window_pid")
window=""
for _ in $(seq 300); do
  window="$(xdotool search --onlyvisible --name 'QV/5713 Software Upgrade' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the window did not appear: $(cat "$window_dir/window.err")"
# The window probes the ports half a second after it shows, then opens COM1; Start is the
# button that has the focus.
sleep 3
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window" || true
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window "$window" "$work/window-idle.png" 2>/dev/null || true
begin=$(now)
xdotool key --window "$window" space
# The simulator ends (--once) once it has answered the reset: the run is then over, and
# the window says "Programming successful!".
for _ in $(seq 1200); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$sim_pid" 2>/dev/null && fail "the window's upgrade did not finish within 120 s"
wait "$sim_pid" || fail "the simulator ended with $?"
note_time "upgrade in the window under wine" "$(seconds "$begin" "$(now)")"
received_whole || fail "the images the simulator received from the window differ from the files"
sleep 1
import -window "$window" "$work/window-done.png"
if [ "${WINDOW_SHOT:-0}" = 1 ]; then cp "$work/window-done.png" docs/window-windows.png; fi
echo "the window under wine: Start pressed, both images received byte for byte; picture: $work/window-done.png"
xdotool key --window "$window" alt+F4 || true
for _ in $(seq 50); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
note_time "the window test" "$(seconds "$start" "$(now)")"

# ---- 5. The installer -------------------------------------------------------------------

# reg_keys KEY: every value under KEY and its subkeys, one "subkey<TAB>name<TAB>value" a line.
reg_keys() {
  "$WINE" reg query "$1" /s 2>/dev/null | tr -d '\r' | awk -v OFS='\t' '
    /^HKEY_/ { key = $0; next }
    match($0, /^    [^ ].*    REG_[A-Z_]+    /) {
      line = substr($0, 5); split(line, parts, /    REG_[A-Z_]+    /)
      print key, parts[1], substr($0, RLENGTH + 1)
    }'
}
# The Apps & features entries of the utility: "version<TAB>uninstall key", one a line.
uninstall_entries() {
  reg_keys 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' |
    awk -F'\t' '$2 == "DisplayName" && $3 ~ /^QV\/5713 Software Upgrade / { name[$1] = 1 }
                $2 == "DisplayVersion" { version[$1] = $3 }
                END { for (k in name) print version[k] "\t" k }'
}
# The texts a shortcut (.lnk) holds, one a line: its target, folder, arguments, icon.
lnk_texts() {
  python3 -c 'import re, sys
data = open(sys.argv[1], "rb").read()
for m in re.finditer(rb"(?:[\x20-\x7e]\x00){3,}", data): print(m.group().decode("utf-16-le"))
for m in re.finditer(rb"[\x20-\x7e]{3,}", data): print(m.group().decode("ascii"))' "$1"
}
# msiexec_run NAME ARGUMENT...: msiexec with its log in $work/msiexec-NAME.log; fails the
# step when msiexec does.
msiexec_run() {
  local name=$1 status=0
  shift
  "$WINE" msiexec "$@" /qn /l*v "$(winpath "$work/msiexec-$name.log")" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || { tail -n 30 "$work/msiexec-$name.log" >&2; fail "msiexec $* /qn: exit $status"; }
}

start=$(now)
version="$(sed -n 's/^project(qv5713_upgrade VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
# A prefix that has never seen the MSI, as a PC that is new to it.
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w >/dev/null 2>&1 || true
export WINEPREFIX="$root/$BUILD/wineprefix-msi"
rm -rf "$WINEPREFIX"
open_prefix
installed="$WINEPREFIX/drive_c/Program Files/QV5713 Upgrade"
shared="$WINEPREFIX/drive_c/ProgramData/QV5713 Upgrade"
# wine puts the shortcuts of a per-machine package in the installing user's Start menu,
# Windows in the one of all users.
find_shortcut() {
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu" "$WINEPREFIX/drive_c/users" \
    -name 'QV5713 Software Upgrade.lnk' 2>/dev/null | head -n1
}
install_start=$(now)
msiexec_run install /i "$(winpath "$msi")"
note_time "msiexec /i under wine" "$(seconds "$install_start" "$(now)")"

for file in qv5713-upgrade.exe qv5713-upgrade.com README.txt LICENSE.txt; do
  cmp -s "$installed/$file" "$unpacked/$file" || fail "installed $file is missing or differs from the zip's"
done
[ -d "$shared/images" ] || fail "the MSI did not make %ProgramData%\\QV5713 Upgrade\\images"
grep -aq 'UsersModifyData.* Return value 1' "$work/msiexec-install.log" ||
  fail "the MSI did not give Users the right to modify %ProgramData%\\QV5713 Upgrade"
shortcut="$(find_shortcut)"
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
lnk_texts "$shortcut" >"$work/shortcut.txt"
grep -qxF -e 'C:\Program Files\QV5713 Upgrade\qv5713-upgrade.exe' "$work/shortcut.txt" &&
  ! grep -qF -e '--images' "$work/shortcut.txt" ||
  { cat "$work/shortcut.txt" >&2; fail "the shortcut does not start the window as it is"; }
uninstall_entries >"$work/entries.txt"
[ "$(wc -l <"$work/entries.txt")" -eq 1 ] && [ "$(cut -f1 "$work/entries.txt")" = "$version" ] ||
  { cat "$work/entries.txt" >&2; fail "not one Apps & features entry of version $version"; }
# Apps & features shows the product's icon, which Windows Installer keeps for it.
icon="$(reg_keys 'HKLM\Software\Classes\Installer\Products' | awk -F'\t' '$2 == "ProductIcon" { print $3 }' |
  grep -m1 -i 'qv5713_upgrade.ico' || true)"
icon_file="$WINEPREFIX/drive_c/${icon#[Cc]:\\}"
icon_file="${icon_file//\\//}"
[ -n "$icon" ] && cmp -s "$icon_file" data/windows/qv5713-upgrade.ico ||
  fail "Apps & features has not the program's icon (ProductIcon: \"$icon\")"
echo "msiexec /i under wine: programs, README.txt and LICENSE.txt in \"Program Files\\QV5713 Upgrade\"," \
  "%ProgramData%\\QV5713 Upgrade\\images, the shortcut, Apps & features $version with the icon"

WINE="$WINE" bash scripts/check-windows-resources.sh "$installed/qv5713-upgrade.exe" "$installed/qv5713-upgrade.com"
version_out="$("$WINE" "$installed/qv5713-upgrade.com" --version 2>"$work/version.err" | tr -d '\r')"
[ "$version_out" = "qv5713-upgrade $version" ] ||
  { cat "$work/version.err" >&2; fail "the installed .com --version says \"$version_out\""; }
echo "the installed qv5713-upgrade.com --version: $version_out"

# The installed console program finds the images where the MSI's README puts them, without
# --images: nothing lies beside it in Program Files.
cp "$images/Application.hex" "$images/Programs.hex" "$shared/images/"
status=0
"$WINE" "$installed/qv5713-upgrade.com" --check >"$work/installed-check.out" 2>"$work/installed-check.err" || status=$?
[ "$status" -eq 0 ] && grep -qF 'Image folder: C:\ProgramData\QV5713 Upgrade\images (searched in order: C:\Program Files\QV5713 Upgrade, ' \
  "$work/installed-check.out" ||
  { cat "$work/installed-check.out" "$work/installed-check.err" >&2; fail "the installed --check: exit $status"; }
echo "the installed .com --check: $(head -n1 "$work/installed-check.out")"
start_sim --id "QV/5713 2.10" --chemistry 36
status=0
"$WINE" "$installed/qv5713-upgrade.com" --headless --port 1 \
  >"$sim_dir/utility.out" 2>"$sim_dir/utility.err" || status=$?
stop_sim
[ "$status" -eq 0 ] || { cat "$sim_dir/utility.out" "$sim_dir/utility.err" >&2; fail "the installed program's upgrade: exit $status"; }
received_whole || fail "the images the simulator received from the installed program differ from the files"
[ -s "$shared/service-record.sqlite" ] || fail "the installed program's run is not in %ProgramData%\\QV5713 Upgrade"
echo "upgrade by the installed program: both images from %ProgramData%\\QV5713 Upgrade\\images received byte for byte, the run recorded there"

uninstalled() {
  [ ! -e "$installed/qv5713-upgrade.exe" ] && [ ! -e "$installed/qv5713-upgrade.com" ] ||
    fail "$1 left the programs"
  [ -z "$(find_shortcut)" ] || fail "$1 left the shortcut"
  uninstall_entries >"$work/entries.txt"
  [ ! -s "$work/entries.txt" ] || { cat "$work/entries.txt" >&2; fail "$1 left the Apps & features entry"; }
  cmp -s "$shared/images/Application.hex" "$images/Application.hex" &&
    cmp -s "$shared/images/Programs.hex" "$images/Programs.hex" && [ -s "$shared/service-record.sqlite" ] ||
    fail "$1 did not leave the images and the service record as they were"
}
uninstall_start=$(now)
msiexec_run remove /x "$(winpath "$msi")"
note_time "msiexec /x under wine" "$(seconds "$uninstall_start" "$(now)")"
uninstalled "msiexec /x"
echo "msiexec /x under wine: programs, shortcut and entry gone; the images and the record kept"

# A later version (the same upgrade code) replaces this one: one entry, the later version.
msiexec_run reinstall /i "$(winpath "$msi")"
later="$version.1"
stage="$(realpath --relative-to=. "$BUILD/package/qv5713-upgrade-$version-win64")"
wixl -a x64 -D Version="$later" -D ProductCode="$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')" \
  -D Stage="$stage" -D Data=data/windows -o "$work/later.msi" data/windows/qv5713-upgrade.wxs
msiexec_run upgrade /i "$(winpath "$work/later.msi")"
uninstall_entries >"$work/entries.txt"
[ "$(wc -l <"$work/entries.txt")" -eq 1 ] && [ "$(cut -f1 "$work/entries.txt")" = "$later" ] ||
  { cat "$work/entries.txt" >&2; fail "version $later did not replace $version"; }
[ -f "$installed/qv5713-upgrade.com" ] || fail "version $later did not install the programs"
msiexec_run remove-later /x "$(winpath "$work/later.msi")"
uninstalled "msiexec /x of version $later"
echo "msiexec under wine: version $later replaced $version (one entry), then removed"
"$WINESERVER" -k >/dev/null 2>&1 || true
note_time "the installer under wine" "$(seconds "$start" "$(now)")"

# ---- 6. Signing -------------------------------------------------------------------------

start=$(now)
signing="$work/signing"
mkdir -p "$signing"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QV5713 test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$signing/key.pem" -out "$signing/cert.pem" 2>/dev/null
BUILD_WINDOWS="$BUILD" JOBS="$JOBS" SIGN_CERT="$signing/cert.pem" SIGN_KEY="$signing/key.pem" \
  PACKAGE_DIR="$signing/out" bash scripts/package-windows.sh >"$signing/package.log" 2>&1 ||
  { cat "$signing/package.log" >&2; fail "package-windows with a certificate failed"; }
unzip -q "$signing/out/$(basename "$zip")" -d "$signing/unzipped"
signed_dir="$(ls -d "$signing"/unzipped/qv5713-upgrade-*-win64)"
for file in "$signed_dir/qv5713-upgrade.exe" "$signed_dir/qv5713-upgrade.com" "$signing/out/$(basename "$msi")"; do
  osslsigncode verify -CAfile "$signing/cert.pem" -in "$file" >"$signing/verify.txt" 2>&1 &&
    grep -q 'Subject: /CN=QV5713 test signer' "$signing/verify.txt" ||
    { cat "$signing/verify.txt" >&2; fail "$(basename "$file") is not signed with the test certificate"; }
done
! osslsigncode verify -CAfile "$signing/cert.pem" -in "$msi" >/dev/null 2>&1 ||
  fail "the package made without a certificate is signed"
note_time "package-windows, signed" "$(seconds "$start" "$(now)")"
echo "signing: the programs in the zip and the MSI verify against the test certificate; without one nothing is signed"

echo "test-windows: all passed; times in $times"
