#!/usr/bin/env bash
# Runs every benchmark binary of a build folder and prints their figures. Builds nothing:
#   cmake --build build --target bench_image_check && bench/run.sh [build-folder]
set -uo pipefail
build="${1:-build}"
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
if [[ $found -eq 0 ]]; then
  echo "no benchmark binaries (bench_*) in $build; build them first" >&2
  exit 2
fi
exit $failed
