#!/usr/bin/env bash
# The real program in a real window: starts dravonek on the test cartridge under Xvfb with a
# fresh configuration folder, lets it run, checks the periodic report, a screenshot, and the
# files written when SIGTERM ends it.
#   window_smoke.sh DRAVONEK CARTRIDGE [SECONDS]
set -u
bin=$1
cart=$2
secs=${3:-7}

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP: Xvfb is not installed (scripts/setup.sh installs it); no window test"
  exit 77
fi
for tool in import convert; do
  command -v $tool >/dev/null 2>&1 || { echo "FAIL: $tool (imagemagick) missing"; exit 1; }
done
[ -f "$cart" ] || { echo "FAIL: test cartridge not found at $cart"; exit 1; }

tmp=$(mktemp -d)
xpid=
dpid=
cleanup() {
  [ -n "$dpid" ] && kill -KILL "$dpid" 2>/dev/null
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- report"; cat "$tmp/out.txt" 2>/dev/null
  echo "--- stderr"; cat "$tmp/err.txt" 2>/dev/null
  exit 1
}

# Xvfb picks a free display and writes its number to fd 5.
Xvfb -displayfd 5 -screen 0 1280x960x24 -nolisten tcp 5>"$tmp/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 1 100); do
  [ -s "$tmp/display" ] && break
  sleep 0.1
done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$tmp/display")"

mkdir -p "$tmp/cfg"
# Mesa's GL driver keeps allocations until exit; leak reports belong to the unit tests.
XDG_CONFIG_HOME="$tmp/cfg" DRAVONEK_DEBUG=1 SDL_AUDIODRIVER=dummy \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" DRAVONEK_WIN= \
  "$bin" "$cart" >"$tmp/out.txt" 2>"$tmp/err.txt" &
dpid=$!

# At least the given time, and then until two reports are out (a loaded machine runs slower).
sleep "$secs"
for _ in $(seq 1 120); do
  [ "$(grep -c '^tick ' "$tmp/out.txt")" -ge 2 ] && break
  kill -0 "$dpid" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$dpid" 2>/dev/null || fail "dravonek ended early"
import -window root "$tmp/shot.png" || fail "no screenshot"
kill -TERM "$dpid"
rc=0
wait "$dpid" || rc=$?
dpid=
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM"

# Report lines: "tick N  game time T.Ts  TPS x  FPS y  lists L", every 2 s.
lines=$(grep -c '^tick ' "$tmp/out.txt")
[ "$lines" -ge 2 ] || fail "fewer than two report lines"
awk '/^tick /{ t=$5; sub(/s$/, "", t); l=$11;
       if (n++ && (t+0 <= pt+0 || l+0 <= pl+0)) bad=1; pt=t; pl=l }
     END { exit bad }' "$tmp/out.txt" || fail "game time or lists did not advance"

nv="$tmp/cfg/dravonek/nvram.bin"
[ -f "$nv" ] || fail "nvram.bin not written"
[ "$(stat -c %s "$nv")" -eq 256 ] || fail "nvram.bin is not 256 bytes"
want='{
  "brightness": 100,
  "glow": 100,
  "trails": 100,
  "dwell": 100,
  "width": 100,
  "volume": 100,
  "speech": 100,
  "effects": 100,
  "mouse_speed": 100,
  "invert_y": false,
  "fullscreen": false
}'
printf '%s' "$want" | cmp -s - "$tmp/cfg/dravonek/settings.json" || fail "settings.json differs"

# Not blank: some pixels well above black.
lit=$(convert "$tmp/shot.png" -colorspace Gray -threshold 20% -format '%[fx:mean]' info:)
awk -v m="$lit" 'BEGIN { exit !(m > 0.0005) }' || fail "screenshot is blank (lit share $lit)"

# SMOKE_KEEP=folder keeps the screenshot and the report for a look.
if [ -n "${SMOKE_KEEP:-}" ]; then
  mkdir -p "$SMOKE_KEEP" && cp "$tmp/shot.png" "$tmp/out.txt" "$SMOKE_KEEP/"
fi
echo "report:"
cat "$tmp/out.txt"
echo "lit share of the screenshot: $lit"
echo "PASS"
