#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite: the unit and
# end-to-end tests, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# a short run of every fuzz target and a short soak run.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --quick    only the normal build and its tests
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/setup.sh
jobs=$(nproc)
build=${DRAVONEK_BUILD:-build}

# Each stage line gives the time since the start, on the clock and in processor time (all the
# processes run so far, user and system): the second shows what the stages cost on a machine
# shared with other work.
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
stage() {
  times >"$times_file"
  local cpu
  cpu=$(awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
                      printf "%d", n }' "$times_file")
  echo "== $1 (at ${SECONDS}s, ${cpu}s of processor time)"
}
stage "build ($build)"
# Line tables only, the same code: full debug information made up a third of the tests' compile
# time and a fifth of the program's, and a failing check or a backtrace names its file and line
# either way (the package strips its programs). The tests' own files at -O1: the test framework's
# macros are most of their code, and -O2 spent twice the time on it; the code under test keeps
# -O2. The fuzz corpora's replays only in the quick run: the full run's fuzz stage runs them
# under the sanitizers.
replay=OFF
[ "$quick" = 1 ] && replay=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DDRAVONEK_TEST_OPTIONS=-O1 -DDRAVONEK_FUZZ_REPLAY="$replay" >/dev/null
cmake --build "$build"
stage "tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
[ "$quick" = 1 ] && exit 0

stage "sanitizer build (build-sanitize)"
# With clang, which builds this code in two thirds of the time GCC takes under the
# sanitizers, and whose warnings the normal build does not show. -O1 with line tables only:
# enough for the sanitizers' reports, and much quicker to build. The tests' own files at -O0,
# which builds them in half the time and costs little at run time. No benchmarks, and no replays
# of the fuzz corpora: the fuzz stage runs those under the sanitizers.
if [ -f build-sanitize/CMakeCache.txt ] &&
  ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build-sanitize/CMakeCache.txt; then
  rm -rf build-sanitize  # made with another compiler
fi
cmake -S . -B build-sanitize -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" -DCMAKE_C_FLAGS_RELEASE="-O1 -g1" \
  -DDRAVONEK_SANITIZE=ON -DDRAVONEK_BENCH=OFF -DDRAVONEK_TEST_OPTIONS=-O0 \
  -DDRAVONEK_FUZZ_REPLAY=OFF >/dev/null
cmake --build build-sanitize
stage "tests under the sanitizers"
# The runs of the whole program under Xvfb (the window smoke test and the bad-input table) are
# left to the normal stage: under the sanitizers they take minutes on a small machine.
# A test that fails is run once more: the leak checker's own thread-stopping tracer has been seen
# to crash at exit in a passed test when the GL driver's threads are many and the machine busy
# (never twice in a row); a real report from the sanitizers comes back on the second run.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 900 --repeat until-pass:2 \
  -E '^app\.(window_smoke|reliability\.[a-z_0-9]+)$'

if [ -f scripts/fuzz.sh ]; then
  # Every built target over its checked-in corpus with a fixed seed and number of runs: the same
  # work and the same figures on every run of a commit, and a failure names the command that
  # repeats it. Open-ended random fuzzing is scripts/fuzz.sh SECONDS.
  stage "fuzz targets, fixed seed and runs"
  DRAVONEK_SETUP_DONE=1 bash scripts/fuzz.sh --fixed -j "$jobs"
fi
if [ -f scripts/soak.sh ]; then
  stage "soak, 2 emulated minutes"
  DRAVONEK_BUILD="$build" bash scripts/soak.sh 2
fi
# package: the Debian package from the normal build, installed into a scratch root and run there.
stage "package (cpack in $build, dpkg -x, lintian)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/dravonek_*_amd64.deb)
root_dir=$(mktemp -d)
dpkg -x "$deb" "$root_dir"
"$root_dir/usr/games/dravonek-headless" --version
"$root_dir/usr/games/dravonek-headless" --verify --test-cartridge >/dev/null
lintian --fail-on error "$deb"
rm -rf "$root_dir"
# end package

stage "all passed"
