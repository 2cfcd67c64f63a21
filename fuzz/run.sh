#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   fuzz/run.sh [seconds-per-target [seconds-for-fuzz_engine]]     (default 60, and the same)
# Each target starts from a copy of its seed corpus in fuzz/corpus/ and grows only the copy;
# the committed corpus is never written. Exits non-zero when a target finds a crash or an
# invariant failure; the input that caused it is kept in <build>/fuzz-artifacts/<target>/.
# Overridable: QV_FUZZ_BUILD (build folder, default <repo>/build-fuzz), QV_FUZZ_SOURCE
# (source tree to configure, default the repository), QV_FUZZ_BUILD_JOBS (default 2),
# QV_FUZZ_ARGS (extra libFuzzer flags for every target).
set -euo pipefail

seconds=${1:-60}
engine_seconds=${2:-$seconds}
for s in "$seconds" "$engine_seconds"; do
  case "$s" in
    ''|*[!0-9]*|0)
      echo "usage: fuzz/run.sh [seconds-per-target [seconds-for-fuzz_engine]]" >&2
      exit 2
      ;;
  esac
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
source_dir=${QV_FUZZ_SOURCE:-$repo}
build=${QV_FUZZ_BUILD:-$repo/build-fuzz}
jobs=${QV_FUZZ_BUILD_JOBS:-2}
targets=(fuzz_image fuzz_engine)

for tool in clang clang++ cmake ninja; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "fuzz: $tool is missing (scripts/bootstrap.sh fuzz installs what is needed)" >&2
    exit 2
  }
done

# A folder configured from another source tree cannot be reused by cmake.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$source_dir" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

started=$(date +%s)
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build" -G Ninja -DQV_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 || {
  cat "$build.configure.log" >&2
  echo "fuzz: configuring $build failed" >&2
  exit 2
}
rm -f "$build.configure.log"
if ! cmake --build "$build" --target help | grep '^fuzz_targets:' >/dev/null; then
  echo "fuzz: $source_dir/CMakeLists.txt does not add fuzz/; it needs" >&2
  echo "      if(QV_FUZZ) add_subdirectory(fuzz) endif()" >&2
  exit 2
fi
cmake --build "$build" --target "${targets[@]}" -j"$jobs"
echo "fuzz: configured and built in $(( $(date +%s) - started )) s"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The targets make their image folders under TMPDIR; a crash leaves them behind, so they
# go where the scratch folder's removal takes them along.
mkdir -p "$scratch/tmp"

failed=()
for target in "${targets[@]}"; do
  corpus="$scratch/corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  cp "$here/corpus/$target"/* "$corpus"/
  dict=()
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")

  budget=$seconds
  [ "$target" = fuzz_engine ] && budget=$engine_seconds
  echo "fuzz: $target for $budget s"
  status=0
  # shellcheck disable=SC2086
  TMPDIR="$scratch/tmp" "$build/$target" -max_total_time="$budget" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" ${QV_FUZZ_ARGS:-} \
    "$corpus" >"$log" 2>&1 || status=$?

  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  [ -n "$done_line" ] || done_line=$(grep -E '^#[0-9]+[[:space:]]' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "  ${done_line:-no progress line}"
  echo "  executions: ${execs:-?}  (${rate:-?}/s)  corpus files: $(ls "$corpus" | wc -l)"
  grep -E "^$target: " "$log" | sed 's/^/  /' || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target FAILED (exit $status); log $log; input kept in $artifacts/" >&2
    grep -E 'invariant failed|ERROR: (AddressSanitizer|libFuzzer)|runtime error|SUMMARY' "$log" |
      head -n 5 >&2 || true
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failures in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no failures"
