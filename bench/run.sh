#!/usr/bin/env bash
# Runs every benchmark of a build folder and prints their figures. Builds nothing:
#   cmake --build build && bench/run.sh [build-folder]
# The binaries bench_* run as they are; transfer_bench.py drives the utility against the
# instrument simulator (extra options for it in TRANSFER_BENCH_ARGS, e.g. "--rt" or
# "--paced-bytes 65536"); several_ports_bench.py upgrades 8 simulators from one utility
# against one alone.
set -uo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
if [[ ! -d "$build" ]]; then
  echo "no build folder $build" >&2
  exit 2
fi
shopt -s nullglob
found=0
failed=0
for bench in "$build"/bench_*; do
  [[ -f "$bench" && -x "$bench" ]] || continue
  found=1
  "$bench" || { echo "$(basename "$bench") failed (exit $?)"; failed=1; }
  echo
done
if [[ -x "$build/transfer_floor_host" ]]; then
  found=1
  if command -v python3 >/dev/null 2>&1; then
    # shellcheck disable=SC2086  # the extra options are meant to split
    python3 "$here/transfer_bench.py" "$build" ${TRANSFER_BENCH_ARGS:-} ||
      { echo "transfer_bench.py failed (exit $?)"; failed=1; }
  else
    echo "transfer_bench.py skipped: no python3"
  fi
  echo
fi
if [[ -x "$build/qv5713-upgrade" && -x "$build/qv5713-sim" && -x "$build/qv5713-mkimage" ]]; then
  found=1
  if command -v python3 >/dev/null 2>&1; then
    python3 "$here/several_ports_bench.py" "$build" ||
      { echo "several_ports_bench.py failed (exit $?)"; failed=1; }
  else
    echo "several_ports_bench.py skipped: no python3"
  fi
  echo
fi
if [[ $found -eq 0 ]]; then
  echo "no benchmark binaries (bench_*, transfer_floor_host) in $build; build them first" >&2
  exit 2
fi
exit $failed
