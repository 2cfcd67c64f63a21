#!/usr/bin/env bash
# Soak of the upgrade utility against simulated instruments; prints its figures. Minutes,
# not seconds (each upgrade waits 3 s for the loader by design), so it is not part of ctest.
#   scripts/soak.sh [all|headless|parallel|shared|window]
#     headless  RUNS_HEADLESS (100) upgrades in a row against one long-running simulator
#     parallel  ROUNDS_PARALLEL (5) rounds of 8 upgrades at once, ports 1..8, 8 simulators,
#               each upgrade with an image folder of its own
#     shared    the same, all 8 upgrades reading one image folder (as windows started from
#               one installation do)
#     window    RUNS_WINDOW (50) upgrades in a row in one window process (window_soak), with
#               its open descriptors and resident memory after each run
# Every run must succeed and the instrument must receive both images byte for byte.
# BUILD names the build folder (default build); it needs qv5713-upgrade, qv5713-sim,
# qv5713-mkimage and window_soak. Exit code 0 when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
what=${1:-all}
RUNS_HEADLESS=${RUNS_HEADLESS:-100}
ROUNDS_PARALLEL=${ROUNDS_PARALLEL:-5}
RUNS_WINDOW=${RUNS_WINDOW:-50}

upgrade=$BUILD/qv5713-upgrade
sim=$BUILD/qv5713-sim
window_soak=$BUILD/window_soak
[ -x "$window_soak" ] || window_soak=$BUILD/tests/faults/window_soak

work=$(mktemp -d "${TMPDIR:-/tmp}/qv5713-soak.XXXXXX")
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
# min / mean / max of the numbers on stdin, two decimals.
spread() { sort -n | awk '{ v[NR] = $1; s += $1 } END { if (NR) printf "min %.2f s, mean %.2f s, max %.2f s", v[1], s / NR, v[NR] }'; }
resident_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }

# Small images: a whole upgrade is the 3 s loader wait and a fraction of a second more.
images=$work/images
mkdir -p "$images"
"$BUILD/qv5713-mkimage" --kind app --out "$images/Application.hex" --size 32768 --seed 5713
"$BUILD/qv5713-mkimage" --kind data --out "$images/Programs.hex" --size 16384 --sections 2 --seed 37
grep '^S3' "$images/Application.hex" >"$work/expected-application.s3"
grep '^S3' "$images/Programs.hex" >"$work/expected-data.s3"
echo "images: Application.hex $(wc -c <"$images/Application.hex") bytes," \
  "$(wc -l <"$work/expected-application.s3") records; Programs.hex" \
  "$(wc -c <"$images/Programs.hex") bytes, $(wc -l <"$work/expected-data.s3") records"

# Every port points at a simulator of this soak or nowhere: no real device is touched.
for n in 1 2 3 4 5 6 7 8; do export "QV5713_PORT_$n=$work/no-port-$n"; done
# The soak keeps its own service record, not the machine's.
export QV5713_RECORD="$work/service-record.sqlite"

# start_sim NAME: a simulator linked at $work/NAME, writing what it receives to
# $work/NAME.received. It comes back from each reset still needing the upgrade, so that
# the same instrument can be upgraded again and again.
start_sim() {
  local name=$1
  "$sim" --link "$work/$name" --out "$work/$name.received" --new-id "QV/5713 2.10" \
    --new-chemistry 36 >"$work/$name.out" 2>"$work/$name.err" &
  sim_pids+=("$!")
  last_sim_pid=$!
  for _ in $(seq 200); do [ -e "$work/$name" ] && return 0; sleep 0.05; done
  echo "soak: simulator $name did not start" >&2
  cat "$work/$name.err" >&2
  exit 1
}

# received_ok NAME: both images arrived byte for byte. The data image is written when the
# reset answer has gone out, which may be a moment after the utility has ended.
received_ok() {
  local dir=$work/$1.received
  for _ in $(seq 100); do
    if cmp -s "$dir/application.s3" "$work/expected-application.s3" &&
      cmp -s "$dir/data.s3" "$work/expected-data.s3"; then
      return 0
    fi
    sleep 0.02
  done
  return 1
}

forget_received() { rm -f "$work/$1.received/"*.s3 "$work/$1.received/"*.frames; }

failures=0

soak_headless() {
  echo
  echo "== $RUNS_HEADLESS headless upgrades in a row, one simulator"
  start_sim seq
  local pid=$last_sim_pid
  local sim_rss_first
  sim_rss_first=$(resident_kib "$pid")
  export QV5713_PORT_1=$work/seq
  local failed=0 start end run code
  : >"$work/seq.times"
  local all_start
  all_start=$(now)
  for run in $(seq "$RUNS_HEADLESS"); do
    forget_received seq
    start=$(now)
    code=0
    "$upgrade" --headless --port 1 --images "$images" >"$work/seq.run.out" 2>"$work/seq.run.err" || code=$?
    end=$(now)
    echo "$end - $start" | bc >>"$work/seq.times"
    if [ "$code" -ne 0 ]; then
      echo "run $run: exit $code: $(tr '\n' ' ' <"$work/seq.run.err")"
      failed=$((failed + 1))
    elif ! received_ok seq; then
      echo "run $run: the received images differ from the files"
      failed=$((failed + 1))
    fi
  done
  local total
  total=$(echo "$(now) - $all_start" | bc)
  echo "runs: $RUNS_HEADLESS, failed: $failed, wall time $(printf %.1f "$total") s"
  echo "per run: $(spread <"$work/seq.times")"
  echo "simulator VmRSS: $sim_rss_first kB at start, $(resident_kib "$pid") kB after the runs;" \
    "open descriptors after: $(fd_count "$pid")"
  failures=$((failures + failed))
}

# soak_parallel [own|shared]: 8 upgrades at once, each with images of its own or all
# reading the one image folder.
soak_parallel() {
  local folders=${1:-own}
  echo
  echo "== $ROUNDS_PARALLEL rounds of 8 upgrades at once, ports 1..8, one simulator each," \
    "$([ "$folders" = shared ] && echo "one shared image folder" || echo "an image folder each")"
  local n round
  for n in 1 2 3 4 5 6 7 8; do
    if [ ! -e "$work/par$n" ]; then
      start_sim "par$n"
    fi
    export "QV5713_PORT_$n=$work/par$n"
    if [ "$folders" != shared ]; then
      mkdir -p "$work/par$n.images"
      cp "$images"/*.hex "$work/par$n.images/"
    fi
  done
  local failed=0
  : >"$work/par.times"
  for round in $(seq "$ROUNDS_PARALLEL"); do
    local pids=() round_start
    round_start=$(now)
    for n in 1 2 3 4 5 6 7 8; do
      forget_received "par$n"
      (
        start=$(now)
        code=0
        folder=$work/par$n.images
        [ "$folders" = shared ] && folder=$images
        "$upgrade" --headless --port "$n" --images "$folder" >"$work/par$n.run.out" \
          2>"$work/par$n.run.err" || code=$?
        echo "$code $(echo "$(now) - $start" | bc)" >"$work/par$n.result"
      ) &
      pids+=("$!")
    done
    wait "${pids[@]}"
    local round_time
    round_time=$(echo "$(now) - $round_start" | bc)
    local round_failed=0
    for n in 1 2 3 4 5 6 7 8; do
      read -r code seconds <"$work/par$n.result"
      echo "$seconds" >>"$work/par.times"
      if [ "$code" -ne 0 ]; then
        echo "round $round, port $n: exit $code: $(tr '\n' ' ' <"$work/par$n.run.err")"
        round_failed=$((round_failed + 1))
      elif ! received_ok "par$n"; then
        echo "round $round, port $n: the received images differ from the files"
        round_failed=$((round_failed + 1))
      fi
    done
    echo "round $round: 8 upgrades, $round_failed failed, wall time $(printf %.2f "$round_time") s"
    failed=$((failed + round_failed))
  done
  echo "upgrades: $((ROUNDS_PARALLEL * 8)), failed: $failed; per upgrade: $(spread <"$work/par.times")"
  failures=$((failures + failed))
  for n in 1 2 3 4 5 6 7 8; do export "QV5713_PORT_$n=$work/no-port-$n"; done
}

soak_window() {
  echo
  echo "== $RUNS_WINDOW upgrades in a row in one window process"
  if [ ! -x "$window_soak" ]; then
    echo "soak: no window_soak in $BUILD (build the target window_soak)" >&2
    failures=$((failures + 1))
    return
  fi
  start_sim win
  export QV5713_PORT_1=$work/win
  local runner=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    runner=(xvfb-run -a)
    echo "display: xvfb-run"
  elif [ -z "${DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "display: offscreen"
  else
    echo "display: $DISPLAY"
  fi
  local code=0 start
  start=$(now)
  "${runner[@]}" "$window_soak" --runs "$RUNS_WINDOW" --images "$images" \
    --received "$work/win.received" || code=$?
  echo "wall time $(printf %.1f "$(echo "$(now) - $start" | bc)") s"
  [ "$code" -eq 0 ] || failures=$((failures + 1))
}

case $what in
  all) soak_headless; soak_parallel; soak_parallel shared; soak_window ;;
  headless) soak_headless ;;
  parallel) soak_parallel ;;
  shared) soak_parallel shared ;;
  window) soak_window ;;
  *) echo "usage: scripts/soak.sh [all|headless|parallel|shared|window]" >&2; exit 2 ;;
esac

echo
if [ "$failures" -eq 0 ]; then
  echo "soak: every run passed"
else
  echo "soak: $failures failed"
  exit 1
fi
