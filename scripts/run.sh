#!/usr/bin/env bash
# Builds Dravonek and starts it. With no argument it runs the bundled test cartridge;
# with a path (a folder or a zip archive) it runs the ROM set found there.
# Only the program, the headless runner and the cartridge are built (not the tests, fuzzers or
# benchmarks), on every core, with the build's progress shown.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
echo "building dravonek, dravonek-headless and the test cartridge on $jobs cores"
cmake --build "$here/build" --parallel "$jobs" --target dravonek dravonek-headless cartridge
if [ $# -eq 0 ] && [ -f "$here/build/cartridge/dravonek-test.zip" ]; then
  set -- "$here/build/cartridge/dravonek-test.zip"
fi
exec "$here/build/dravonek" "$@"
