#!/usr/bin/env bash
# Builds the Debian package dravonek_<version>_amd64.deb from a clean build in build-package/
# (Release, Debian's hardening flags, installed under /usr with the programs in /usr/games as
# Debian keeps games: cmake/deb_games.cmake) with CPack; the dependencies come from
# dpkg-shlibdeps. The package is left in the top folder.
#   scripts/package.sh
#   sudo apt install ./dravonek_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DRAVONEK_PACKAGE_BUILD:-$root/build-package}

cd "$root"  # dpkg-buildflags maps the working folder out of the debug paths
bash scripts/setup.sh
rm -rf "$build"
# Debian's hardening flags, all of them (bindnow too, as lintian asks).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CFLAGS="$(dpkg-buildflags --get CFLAGS)" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS)"
export CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
CXXFLAGS="$CPPFLAGS $CXXFLAGS"
CFLAGS="$CPPFLAGS $CFLAGS"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDRAVONEK_BENCH=OFF >/dev/null
# Only what the package holds: the two programs, the cartridge, the icons and manual pages.
cmake --build "$build" --target dravonek dravonek-headless cartridge dravonek_data
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/dravonek_*_amd64.deb)
cp "$deb" "$root/"
echo "package: $root/$(basename "$deb")"
