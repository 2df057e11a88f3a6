#!/usr/bin/env bash
# Builds Dravonek and starts it. With no argument it runs the bundled test cartridge;
# with a path (a folder or a zip archive) it runs the ROM set found there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" >/dev/null
if [ $# -eq 0 ] && [ -f "$here/build/cartridge/dravonek-test.zip" ]; then
  set -- "$here/build/cartridge/dravonek-test.zip"
fi
exec "$here/build/dravonek" "$@"
