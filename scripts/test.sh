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

echo "== build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
echo "== tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
[ "$quick" = 1 ] && exit 0

echo "== sanitizer build (build-sanitize)"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVONEK_SANITIZE=ON \
  -DDRAVONEK_BENCH=OFF >/dev/null
cmake --build build-sanitize
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 900

if [ -f scripts/fuzz.sh ]; then
  echo "== fuzz targets, 10 s each"
  bash scripts/fuzz.sh 10
fi
if [ -f scripts/soak.sh ]; then
  echo "== soak, 2 emulated minutes"
  DRAVONEK_BUILD="$build" bash scripts/soak.sh 2
fi
echo "== all passed"
