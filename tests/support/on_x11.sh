#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb) under a window manager that frames its
# windows (twm): for the window tests that need a real frame around the window.
#   tests/support/on_x11.sh COMMAND [ARG...]
# Exits 77 (skipped) when Xvfb, twm or xwininfo is missing; scripts/bootstrap.sh gui installs them.
set -euo pipefail

for tool in Xvfb twm xwininfo; do
  command -v "$tool" >/dev/null || { echo "on_x11: $tool missing; run scripts/bootstrap.sh gui" >&2; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qv5713-x11.XXXXXX")
xvfb_pid=""
wm_pid=""
cleanup() {
  for pid in "$wm_pid" "$xvfb_pid"; do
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

# The server picks a free display number and writes it to the pipe once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || { echo "on_x11: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# A bare Xvfb has few fonts beyond "fixed"; windows go where they ask to be.
printf '%s\n' RandomPlacement NoGrabServer "BorderWidth 1" 'TitleFont "fixed"' \
  'ResizeFont "fixed"' 'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' \
  >"$work/twmrc"
# twm has taken the display once it has made its own windows, children of the root.
wm_running() { xwininfo -display "$DISPLAY" -root -children 2>/dev/null | grep -q '^ *0x'; }
# On a loaded machine twm has been seen to find the new display not yet open to it; a few
# tries, and a display that never takes a window manager is this machine's, not the test's.
for try in 1 2 3; do
  twm -display "$DISPLAY" -f "$work/twmrc" >"$work/twm.log" 2>&1 &
  wm_pid=$!
  wait_for 100 wm_running && break
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  wm_pid=""
  [ "$try" -eq 3 ] && { echo "on_x11: twm did not start; skipped" >&2; cat "$work/twm.log" >&2; exit 77; }
  sleep 1
done

# On X11, Qt talks to D-Bus (theme, accessibility); what libdbus keeps for good is not ours
# to find in a build with the leak checker.
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"

QT_QPA_PLATFORM=xcb "$@"
