#!/usr/bin/env bash
# Pictures of the boxes the window shows at the moments that decide whether an instrument is
# left usable, each taken from the real window against the simulator on a virtual X display
# with a window manager:
#   docs/box-stop-question.png        Cancel pressed mid-transfer: the question, No the default
#   docs/box-cancelled-in-loader.png  Yes to it: where the instrument now waits
#   docs/box-no-connection.png        the line goes silent mid-transfer: port, device, loader
#   docs/box-no-permission.png        the only port's device may not be opened by the user
#   docs/box-images-missing.png       Start without the images: both named, where they belong
# and the window after some of them:
#   docs/window-in-loader.png         after the box above: the instrument waits in its loader
#   docs/window-images-missing.png    the idle page without the images, as the window opens
#   docs/window-current.png           an instrument that needs no upgrade, with its software
#   scripts/box-screenshots.sh [BUILD]     (default: build)
# Needs the gui extras (scripts/bootstrap.sh gui), and root for the last picture, which
# runs the window as the user nobody against a device only root may open.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}

if [ -z "${QV_SCREENSHOT_DISPLAY:-}" ]; then
  for tool in xvfb-run import xdotool twm; do
    command -v "$tool" >/dev/null || { echo "box-screenshots: $tool missing; run scripts/bootstrap.sh gui" >&2; exit 1; }
  done
  for program in qv5713-upgrade qv5713-sim qv5713-mkimage; do
    [ -x "$BUILD/$program" ] || { echo "box-screenshots: $BUILD/$program missing; build it first" >&2; exit 1; }
  done
  QV_SCREENSHOT_DISPLAY=1 exec xvfb-run --auto-servernum --server-args="-screen 0 800x600x24 -ac" \
    "$0" "$BUILD"
fi

caption="QV/5713 Software Upgrade 2.24"
work=$(mktemp -d "${TMPDIR:-/tmp}/qv5713-boxes.XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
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

printf '%s\n' RandomPlacement NoGrabServer DecorateTransients "BorderWidth 1" 'TitleFont "fixed"' \
  'ResizeFont "fixed"' 'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' \
  >"$work/twmrc"
twm -f "$work/twmrc" >/dev/null 2>&1 &
pids+=($!)

scripts/make-samples.sh "$BUILD" "$work/images" >/dev/null
for n in 2 3 4 5 6 7 8; do export "QV5713_PORT_$n=$work/no-port-$n"; done

main_window=""
box=""
find_main() {
  main_window=$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n1)
  [ -n "$main_window" ]
}
# A box carries the main window's caption: the visible window of that name that is not it.
find_box() {
  box=$(xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null | grep -vx "$main_window" | head -n1)
  [ -n "$box" ]
}
shoot() {
  wait_for 100 find_box || { echo "box-screenshots: no box for $1" >&2; exit 1; }
  sleep 0.5
  import -frame -window "$box" -define png:exclude-chunks=date,time "png:docs/$1"
  echo "box-screenshots: wrote docs/$1 ($(identify -format '%wx%h' "docs/$1"))"
}
# The main window once no box is open.
shoot_main() {
  wait_for 50 bash -c '! xdotool search --onlyvisible --name "^$0\$" 2>/dev/null | grep -vxq "$1"' \
    "$caption" "$main_window" || { echo "box-screenshots: a box is still open for $1" >&2; exit 1; }
  sleep 0.5
  import -frame -window "$main_window" -define png:exclude-chunks=date,time "png:docs/$1"
  echo "box-screenshots: wrote docs/$1 ($(identify -format '%wx%h' "docs/$1"))"
}
images="$work/images"
start_window() {
  "$@" "$BUILD/qv5713-upgrade" --images "$images" >"$work/app.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  wait_for 100 find_main || { echo "box-screenshots: the window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
}
press_start() {
  sleep 1.5  # the ports are probed half a second after the window shows
  xdotool mousemove --window "$main_window" 170 116 click 1
}

mkdir -p docs

# Mid-transfer: Cancel asks; Yes leaves the instrument in its loader, and a box says so.
"$BUILD/qv5713-sim" --link "$work/port1" --log --pace >"$work/sim.out" 2>"$work/sim.log" &
pids+=($!)
wait_for 50 test -e "$work/port1"
export QV5713_PORT_1="$work/port1"
start_window
press_start
frame_reached() { grep -q '\] frame 300:' "$work/sim.log"; }
wait_for 300 frame_reached || { echo "box-screenshots: the transfer did not get going" >&2; exit 1; }
# The keys go where the focus is: the button, then the box.
xdotool key Return
shoot box-stop-question.png
xdotool key alt+y
sleep 0.5
shoot box-cancelled-in-loader.png
xdotool key Return
shoot_main window-in-loader.png
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true

# The line goes silent mid-transfer.
"$BUILD/qv5713-sim" --link "$work/port1b" --silent-after-frames 200 >/dev/null 2>&1 &
pids+=($!)
wait_for 50 test -e "$work/port1b"
export QV5713_PORT_1="$work/port1b"
start_window
press_start
shoot box-no-connection.png
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true

# An instrument with the current software.
"$BUILD/qv5713-sim" --link "$work/port1c" --id "QV/5713 2.24" --chemistry 37 >/dev/null 2>&1 &
pids+=($!)
wait_for 50 test -e "$work/port1c"
export QV5713_PORT_1="$work/port1c"
start_window
press_start
wait_for 100 find_box || { echo "box-screenshots: no box for the current instrument" >&2; exit 1; }
xdotool key Return
shoot_main window-current.png
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true

# No images where the window reads them: the idle page says so as it opens, the box after
# Start names both.
# The instrument of the first pictures still waits in its loader: both images are due.
export QV5713_PORT_1="$work/port1"
images="$work/no-images"
mkdir -p "$images"
start_window
sleep 1.5
shoot_main window-images-missing.png
press_start
shoot box-images-missing.png
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
images="$work/images"

# A device this user may not open.
if [ "$(id -u)" -eq 0 ]; then
  : >"$work/ttyS0"
  chmod 600 "$work/ttyS0"
  export QV5713_PORT_1="$work/ttyS0"
  start_window setpriv --reuid=65534 --regid=65534 --clear-groups
  shoot box-no-permission.png
else
  echo "box-screenshots: not root; docs/box-no-permission.png left as it is" >&2
fi
