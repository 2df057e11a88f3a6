#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and runs every one
# that is built, starting from its seed corpus in tests/fuzz/corpus/<target>/. The corpus is
# copied to a work folder first, so new inputs never land in the repository. Exits non-zero when
# any target crashes, hangs or fails a check; the failing input is kept as
# build-fuzz/work/<target>/crash-* (or leak-*, timeout-*, oom-*) and the end of the target's log
# is printed.
#
#   scripts/fuzz.sh [-j N] [SECONDS]   random seeds, SECONDS per target (default 60)
#   scripts/fuzz.sh --fixed [-j N]     the test gate: fixed seed and fixed number of runs per
#                                      target, so that every run of a commit does the same work
#                                      and prints the same figures
#   -j N                               N targets at once, each in its own process and folder
#   FUZZ_TARGETS="m6809 avg"           only these targets
#   FUZZ_SEED=S FUZZ_RUNS=N            with --fixed: another seed, or N runs for every target
#   DRAVONEK_FUZZ_BUILD=/path          another build folder
set -euo pipefail

fixed=0
parallel=1
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --fixed) fixed=1 ;;
    -j) parallel=$2; shift ;;
    -j*) parallel=${1#-j} ;;
    *) seconds=$1 ;;
  esac
  shift
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DRAVONEK_FUZZ_BUILD:-$root/build-fuzz}
seed=${FUZZ_SEED:-1}

[ -n "${DRAVONEK_SETUP_DONE:-}" ] || "$root/scripts/setup.sh"
# Line tables only: a crash's report names its lines either way, and the coverage the fuzzer
# follows (so every fixed run's course) does not depend on the debug information.
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for exe in "$build"/fuzz_*; do
    [ -f "$exe" ] && [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
  done
fi

# Longest input per target: enough for its structure, small enough to stay fast.
max_len() {
  case "$1" in
    roms_zip) echo 16384 ;;
    roms_folder) echo 8192 ;;
    m6809) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# Runs per target in the fixed run: the seed corpus and then as many mutated inputs as about
# five seconds on one core allow. Targets not listed get the default.
fixed_runs() {
  if [ -n "${FUZZ_RUNS:-}" ]; then
    echo "$FUZZ_RUNS"
    return
  fi
  case "$1" in
    input_script) echo 50000 ;;
    roms_zip) echo 20000 ;;
    m6809) echo 5000 ;;
    avg) echo 2500 ;;
    tms5220) echo 1500 ;;
    roms_folder) echo 1200 ;;
    mathbox) echo 1000 ;;
    pokey) echo 600 ;;
    state) echo 400 ;;
    *) echo 2000 ;;
  esac
}

work="$build/work"
rm -rf "$work"
mkdir -p "$work"
# Scratch files of the file-reading targets: in memory when possible (the settings writer syncs
# every file to disk).
scratch_base="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi

# run_target T: one target's run in work/T; its result line goes to work/T/result.
run_target() {
  local t=$1 exe="$build/fuzz_$1" dir="$work/$1"
  mkdir -p "$dir/corpus"
  if [ ! -x "$exe" ]; then
    printf '%-14s %s\n' "$t" "not built" >"$dir/result"
    return 1
  fi
  if [ -d "$root/tests/fuzz/corpus/$t" ]; then
    cp -r "$root/tests/fuzz/corpus/$t/." "$dir/corpus/"
  fi
  local how
  if [ "$fixed" = 1 ]; then
    # Without the table of compared values: the loaders compare the random names of their
    # scratch and temporary files, which would steer the mutations differently on every run.
    # Without reloading the corpus folder, which goes by the clock.
    how=(-seed="$seed" -runs="$(fixed_runs "$t")" -use_cmp=0 -reload=0)
  else
    how=(-max_total_time="$seconds")
  fi
  local args=("${how[@]}" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")"
    -print_final_stats=1 -artifact_prefix="$dir/")
  echo "${fixed_layout[*]}${fixed_layout:+ }$exe <copy of the corpus> ${args[*]}" >"$dir/command"
  local scratch status=0
  scratch=$(mktemp -d "$scratch_base/dravonek-fuzz-$t.XXXXXX")
  TMPDIR="$scratch" "${fixed_layout[@]}" "$exe" "$dir/corpus" "${args[@]}" >"$dir/log" 2>&1 ||
    status=$?
  rm -rf "$scratch"
  local execs cov ft used_seed result
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  cov=$({ grep -o ' cov: [0-9]*' "$dir/log" || true; } | tail -n 1 | tr -dc 0-9)
  ft=$({ grep -o ' ft: [0-9]*' "$dir/log" || true; } | tail -n 1 | tr -dc 0-9)
  used_seed=$(sed -n 's/^INFO: Seed: *//p' "$dir/log" | head -n 1)
  if [ "$status" -eq 0 ]; then result=ok; else result="FAILED (exit $status)"; fi
  printf '%-14s %12s %8s %8s %12s  %s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" \
    "${used_seed:--}" "$result" >"$dir/result"
  return "$status"
}

# The fixed runs without address space randomisation: under ASan the features a target reaches
# differ a little with where its memory lies, and a run of fixed seed would not repeat itself.
fixed_layout=()
if [ "$fixed" = 1 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout=(setarch "$(uname -m)" -R)
fi

if [ "$fixed" = 1 ]; then
  echo "fixed fuzz runs: seed $seed, runs per target: FUZZ_RUNS or the table in scripts/fuzz.sh"
else
  echo "random fuzz runs: $seconds s per target, $parallel at a time"
fi
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait || true

failed=0
printf '%-14s %12s %8s %8s %12s  %s\n' target executions cov ft seed result
for t in "${targets[@]}"; do
  cat "$work/$t/result"
  grep -q ' ok$' "$work/$t/result" || failed=1
done
for t in "${targets[@]}"; do
  grep -q ' ok$' "$work/$t/result" && continue
  echo "=== fuzz_$t failed. To reproduce, from a copy of tests/fuzz/corpus/$t:"
  echo "    $(cat "$work/$t/command" 2>/dev/null)"
  echo "    The failing input is kept in $work/$t/:"
  ls "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* "$work/$t"/oom-* 2>/dev/null || true
  echo "--- end of its log"
  tail -n 40 "$work/$t/log" 2>/dev/null || true
done
exit "$failed"
