#!/usr/bin/env bash
# An upgrade of a simulated QV/5713: the simulator on a pseudo-terminal stands in for the
# instrument on port 1, and the utility upgrades it from the sample images.
#   scripts/demo.sh            headless, in this terminal
#   scripts/demo.sh gui        the window (needs a display; press Start)
# BUILD names the build folder (default build); DEMO_PACE=1 runs the line at its real
# 115200 baud instead of as fast as the pseudo-terminal goes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
mode=${1:-headless}

work=$(mktemp -d "${TMPDIR:-/tmp}/qv5713-demo.XXXXXX")
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The sample images lie beside the executable, where the utility looks for them.
scripts/make-samples.sh "$BUILD"

pace=()
[ "${DEMO_PACE:-0}" = 1 ] && pace=(--pace)
"$BUILD/qv5713-sim" --link "$work/port1" --out "$work/received" --erase-steps 20 --tick-ms 50 \
  "${pace[@]}" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/port1" ] && break; sleep 0.05; done
[ -e "$work/port1" ] || { echo "demo: the simulator did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }

# Port 1 is the simulator; every other port points nowhere, so no real device is touched.
export QV5713_PORT_1="$work/port1"
for n in 2 3 4 5 6 7 8; do export "QV5713_PORT_$n=$work/no-port-$n"; done
# The demo keeps its own service record, not the machine's.
export QV5713_RECORD="$work/service-record.sqlite"

echo "Simulated QV/5713 on $(head -n1 "$work/sim.out" | cut -d' ' -f2-) (port 1)"
if [ "$mode" = gui ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display; use 'make demo' for the headless upgrade, or run under xvfb-run" >&2
    exit 1
  fi
  "$BUILD/qv5713-upgrade"
  exit 0
fi

status=0
"$BUILD/qv5713-upgrade" --headless --port 1 --images "$BUILD" || status=$?
if [ "$status" -eq 0 ]; then
  grep '^S3' "$BUILD/Application.hex" | cmp -s - "$work/received/application.s3" &&
    grep '^S3' "$BUILD/Programs.hex" | cmp -s - "$work/received/data.s3" &&
    echo "The instrument received both images byte for byte." ||
    { echo "demo: the images the instrument received differ from the files" >&2; status=1; }
fi
echo "exit code $status"
exit "$status"
