#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and runs each one
# for SECONDS (default 60), starting from its seed corpus in tests/fuzz/corpus/<target>/.
# The corpus is copied to a work folder first, so new inputs never land in the repository.
# Exits non-zero when any target crashes, hangs or fails a check; the failing input is kept as
# build-fuzz/work/<target>/crash-* (or leak-*, timeout-*, oom-*).
#
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_TARGETS="m6809 avg" scripts/fuzz.sh 10    only these targets
#   DRAVONEK_FUZZ_BUILD=/path                      another build folder
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DRAVONEK_FUZZ_BUILD:-$root/build-fuzz}

"$root/scripts/setup.sh"
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" -j4 >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for exe in "$build"/fuzz_*; do
    [ -x "$exe" ] && targets+=("${exe##*/fuzz_}")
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

work="$build/work"
rm -rf "$work"
mkdir -p "$work"
# Scratch files of the file-reading targets: in memory when possible (the settings writer syncs
# every file to disk).
scratch_base="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
failed=0
printf '%-14s %12s  %s\n' target executions result
for t in "${targets[@]}"; do
  exe="$build/fuzz_$t"
  if [ ! -x "$exe" ]; then
    printf '%-14s %12s  %s\n' "$t" - "not built"
    failed=1
    continue
  fi
  dir="$work/$t"
  mkdir -p "$dir/corpus"
  scratch=$(mktemp -d "$scratch_base/dravonek-fuzz-$t.XXXXXX")
  if [ -d "$root/tests/fuzz/corpus/$t" ]; then
    cp -r "$root/tests/fuzz/corpus/$t/." "$dir/corpus/"
  fi
  status=0
  TMPDIR="$scratch" "$exe" "$dir/corpus" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$(max_len "$t")" -print_final_stats=1 \
    -artifact_prefix="$dir/" >"$dir/log" 2>&1 || status=$?
  rm -rf "$scratch"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $status, see $dir/log)"
    failed=1
  fi
  printf '%-14s %12s  %s\n' "$t" "${execs:--}" "$result"
done
exit "$failed"
