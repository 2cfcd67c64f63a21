#!/usr/bin/env bash
# Pictures of the window through an upgrade of a simulated QV/5713: the utility runs on a
# virtual X display and finds the simulator on port 1; the window is captured idle, then in
# the middle of the upgrade once the application image is well under way, then after it.
#   scripts/screenshot.sh [BUILD] [OUT]     (defaults: build, docs/window.png)
# OUT is the picture mid-upgrade; beside it OUT's name with -idle and -done. Both paths are
# taken from the top of the tree. Needs the gui extras (scripts/bootstrap.sh gui): Xvfb,
# xauth, ImageMagick, xdotool, and twm for the title bar.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
OUT=${2:-docs/window.png}

if [ -z "${QV_SCREENSHOT_DISPLAY:-}" ]; then
  for tool in xvfb-run import xdotool; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool missing; run scripts/bootstrap.sh gui" >&2; exit 1; }
  done
  for program in qv5713-upgrade qv5713-sim qv5713-mkimage; do
    [ -x "$BUILD/$program" ] || { echo "screenshot: $BUILD/$program missing; build it first" >&2; exit 1; }
  done
  # A display of our own, whatever DISPLAY says: the picture must not depend on a desktop.
  QV_SCREENSHOT_DISPLAY=1 exec xvfb-run --auto-servernum --server-args="-screen 0 640x400x24" \
    "$0" "$BUILD" "$OUT"
fi

caption="QV/5713 Software Upgrade 2.24"
work=$(mktemp -d "${TMPDIR:-/tmp}/qv5713-screenshot.XXXXXX")
sim_pid=""
app_pid=""
wm_pid=""
cleanup() {
  for pid in "$app_pid" "$wm_pid" "$sim_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

scripts/make-samples.sh "$BUILD" "$work/images" >/dev/null

# At the real line speed the 256 KiB application image takes half a minute, which leaves
# time to catch the progress bar on its way.
"$BUILD/qv5713-sim" --link "$work/port1" --log --pace >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
wait_for 50 test -e "$work/port1" || { echo "screenshot: the simulator did not start" >&2; cat "$work/sim.log" >&2; exit 1; }

# A window manager, where there is one, puts the caption on the picture; without one the
# picture shows the window's inside only.
frame=()
if command -v twm >/dev/null; then
  # A bare Xvfb has few fonts beyond "fixed"; the windows go where they ask to be.
  printf '%s\n' RandomPlacement NoGrabServer "BorderWidth 1" 'TitleFont "fixed"' \
    'ResizeFont "fixed"' 'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' \
    >"$work/twmrc"
  twm -f "$work/twmrc" >/dev/null 2>&1 &
  wm_pid=$!
  frame=(-frame)
fi

export QV5713_PORT_1="$work/port1"
for n in 2 3 4 5 6 7 8; do export "QV5713_PORT_$n=$work/no-port-$n"; done
export QV5713_RECORD="$work/service-record.sqlite"
"$BUILD/qv5713-upgrade" --images "$work/images" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
find_window() { window=$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n1); [ -n "$window" ]; }
wait_for 100 find_window || { echo "screenshot: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
# The Program page comes once the ports have been probed, half a second after the window
# shows; the port is open when it does.
device=$(readlink -f "$work/port1")
port_open() { find "/proc/$app_pid/fd" -lname "$device" 2>/dev/null | grep -q .; }
wait_for 50 port_open || { echo "screenshot: the window did not open port 1" >&2; cat "$work/app.log" >&2; exit 1; }

mkdir -p "$(dirname "$OUT")"
shoot() {
  sleep 0.5
  import "${frame[@]}" -window "$window" -define png:exclude-chunks=date,time "png:$1"
  echo "screenshot: wrote $1 ($(identify -format '%wx%h' "$1"))"
}
# Until the images have been read the idle page has nothing to say of them.
sleep 1
shoot "${OUT%.png}-idle.png"

# Start sits at (133, 104) and is 75 x 25.
xdotool mousemove --window "$window" 170 116 click 1
frame_reached() { grep -q '\] frame 3000:' "$work/sim.log"; }
wait_for 300 frame_reached || { echo "screenshot: the transfer did not get going" >&2; tail -n 5 "$work/sim.log" >&2; exit 1; }
shoot "$OUT"

reset_done() { grep -q 'reset into the' "$work/sim.log"; }
wait_for 1200 reset_done || { echo "screenshot: the upgrade did not end" >&2; tail -n 5 "$work/sim.log" >&2; exit 1; }
shoot "${OUT%.png}-done.png"
