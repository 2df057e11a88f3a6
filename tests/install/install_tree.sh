#!/usr/bin/env bash
# The install tree: cmake --install into a scratch prefix puts every file in its place, the
# installed programs run from there (and still do once the whole tree is moved: no build path is
# compiled in), the desktop entry and the AppStream metadata pass their validators, the icons
# have their sizes and the manual pages read without warnings.
#   install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate appstreamcli man python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.dravonek.Dravonek
sizes="16 24 32 48 64 128 256 512"
files=(bin/dravonek bin/dravonek-headless share/dravonek/dravonek-test.zip
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
  share/icons/hicolor/scalable/apps/dravonek.svg
  share/man/man6/dravonek.6.gz share/man/man6/dravonek-headless.6.gz
  share/doc/dravonek/copyright share/doc/dravonek/changelog.gz)
for s in $sizes; do files+=("share/icons/hicolor/${s}x${s}/apps/dravonek.png"); done
for f in "${files[@]}"; do [ -f "$prefix/$f" ] || fail "not installed: $f"; done
for f in bin/dravonek bin/dravonek-headless; do [ -x "$prefix/$f" ] || fail "$f is not executable"; done

# Each PNG is the size its folder says (width and height from the IHDR chunk).
for s in $sizes; do
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
    "$prefix/share/icons/hicolor/${s}x${s}/apps/dravonek.png")
  [ "$got" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $got"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry invalid"
grep -qx 'Icon=dravonek' "$prefix/share/applications/$id.desktop" || fail "desktop entry: icon"
grep -qx 'Exec=dravonek %f' "$prefix/share/applications/$id.desktop" || fail "desktop entry: Exec"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.txt" 2>&1 ||
  { cat "$work/as.txt"; fail "AppStream metadata invalid"; }
for page in dravonek dravonek-headless; do
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man6/$page.6.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
  MANWIDTH=80 man -l "$prefix/share/man/man6/$page.6.gz" 2>/dev/null | grep -q "^NAME" ||
    fail "man page $page does not render"
  # Every option the program's --help lists has its entry in the page (written \-\-name).
  source=$(gzip -dc "$prefix/share/man/man6/$page.6.gz")
  options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$page" --help |
    sed -n 's/^  \(-h, \)\{0,1\}\(--[a-z0-9-]*\).*/\2/p')
  [ -n "$options" ] || fail "no options read from $page --help"
  for o in $options; do
    grep -qF -- "${o//-/\\-}" <<<"$source" || fail "man page $page lacks $o"
  done
done

# The installed programs, run from outside the build, then from the tree moved elsewhere.
run_installed() {
  local p=$1 out
  cd "$work"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" "$p/bin/dravonek-headless" --version)
  [[ "$out" == "dravonek-headless "[0-9]* ]] || fail "installed --version said: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/dravonek" --version)
  [[ "$out" == "dravonek "[0-9]* ]] || fail "installed dravonek --version said: $out"
  env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/dravonek" --help | grep -q -- '--test-cartridge' ||
    fail "installed dravonek --help"
  out=$(HOME="$work" "$p/bin/dravonek-headless" --verify --test-cartridge) ||
    fail "installed --verify --test-cartridge failed: $out"
  [ "$(grep -c " ok      $p/share/dravonek/dravonek-test.zip\$" <<<"$out")" -eq 13 ] ||
    fail "the cartridge was not found in $p/share/dravonek: $out"
  HOME="$work" "$p/bin/dravonek-headless" --test-cartridge --ticks 60 --dump-ram "$work/ram.bin"
  python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); sys.exit(0 if d[0x2FF0]==0x5A else 1)' \
    "$work/ram.bin" || fail "the installed cartridge's self-check did not pass"
  # An installed program's missing-files report points at --test-cartridge, not at the
  # source checkout's scripts/run.sh.
  out=$(HOME="$work" "$p/bin/dravonek-headless" "$work/no-such-set" 2>&1 >/dev/null) &&
    fail "the installed runner ran without a ROM set"
  grep -qx "no such file or folder: $work/no-such-set" <<<"$out" || fail "missing path: $out"
  grep -qx "dravonek --test-cartridge runs the bundled test cartridge." <<<"$out" &&
    ! grep -q "scripts/run.sh" <<<"$out" || fail "installed missing-files report: $out"
}
run_installed "$prefix"
mv "$prefix" "$work/moved"
run_installed "$work/moved"
echo "install tree ok: ${#files[@]} files"
