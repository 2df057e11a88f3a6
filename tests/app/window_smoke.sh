#!/usr/bin/env bash
# The real program in a real window: starts dravonek on the test cartridge under Xvfb with a
# fresh configuration folder, lets it run, checks the periodic report and a screenshot; then, with
# xdotool's synthetic keys and clicks, opens the settings menu, goes to DIP SWITCHES, opens the
# switch screen, flips a switch and closes both, with screenshots of the menu and the switch
# screen; finally checks the files written when SIGTERM ends it.
#   window_smoke.sh DRAVONEK CARTRIDGE [SECONDS]
set -u
bin=$1
cart=$2
secs=${3:-7}

. "$(dirname "$0")/../support/xvfb.sh"
begin_window_test "$cart"

start_x 1280x960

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
played=$(grep -c '^tick ' "$tmp/out.txt")

# The window, its place on the screen and its size (one pixel per physical pixel under Xvfb).
wid=$(dravonek_window)
[ -n "$wid" ] || fail "no window named Dravonek"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
# Keys go to the window under the pointer and with the input focus.
xdotool mousemove --window "$wid" $((ww / 2)) $((wh / 2))
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.3
# One key per call, with pauses: the game sees at most one press of a key per 1/60 s tick.
key() {
  xdotool key "$1"
  sleep 0.25
}
# The pixel at (x, y) of a screenshot as "r,g,b".
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# Escape opens the menu on RESUME; thirteen times down is DIP SWITCHES (row 13; the rows added
# later come after it).
key Escape
for _ in $(seq 13); do key Down; done
sleep 0.5
import -window root "$tmp/menu.png" || fail "no screenshot of the menu"
key Return
sleep 0.5
import -window root "$tmp/dips.png" || fail "no screenshot of the switch screen"

# The switch screen's 384 x 216 canvas sits centred, enlarged by a whole factor k.
k=$(( ww / 384 < wh / 216 ? ww / 384 : wh / 216 ))
[ "$k" -ge 1 ] || fail "window ${ww}x${wh} too small for the switch screen test"
ox=$(( (ww - 384 * k) / 2 )) oy=$(( (wh - 216 * k) / 2 ))
# Screen pixel at the middle of canvas pixel (cx, cy).
at() { echo "$(( wx + ox + k * $1 + k / 2 )) $(( wy + oy + k * $2 + k / 2 ))"; }
# Bank 0 at its factory 0x98: switch 1 (bit 0) off, its lever at the slot's top (canvas y 44-52).
lever=$(pixel "$tmp/dips.png" $(at 24 48))
slot=$(pixel "$tmp/dips.png" $(at 24 57))
corner=$(pixel "$tmp/dips.png" $(at 1 1))
[ "$corner" = "18,60,34" ] || fail "switch screen background at its corner is $corner"
[ "$lever" = "245,245,235" ] || fail "switch 1 lever not at the top before the click ($lever)"
[ "$slot" = "70,10,10" ] || fail "switch 1 slot bottom is $slot before the click"

# Click switch 1 of bank 0 (canvas x 14-30, y 38-77): it flips to ON, 0x98 becomes 0x99.
xdotool mousemove --window "$wid" $(( ox + k * 20 )) $(( oy + k * 60 ))
sleep 0.3
xdotool click 1
sleep 0.5
import -window root "$tmp/dips2.png" || fail "no screenshot of the switch screen after the click"
lever=$(pixel "$tmp/dips2.png" $(at 24 57))
[ "$lever" = "245,245,235" ] || fail "switch 1 lever not at the bottom after the click ($lever)"

# Escape closes the switch screen back to the menu, a second Escape the menu: play goes on.
key Escape
key Escape
paused=$(grep -c '^tick ' "$tmp/out.txt")
for _ in $(seq 1 120); do
  [ "$(grep -c '^tick ' "$tmp/out.txt")" -ge $((paused + 2)) ] && break
  sleep 0.5
done
kill -0 "$dpid" 2>/dev/null || fail "dravonek ended in the menu or switch screen"
kill -TERM "$dpid"
rc=0
wait "$dpid" || rc=$?
dpid=
[ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM"

# Report lines: "tick N  game time T.Ts  TPS x  FPS y  lists L", every 2 s.
lines=$(grep -c '^tick ' "$tmp/out.txt")
[ "$lines" -ge 2 ] || fail "fewer than two report lines"
awk -v played="$played" '/^tick /{ t=$5; sub(/s$/, "", t); l=$11; n++;
       if (n > 1 && n <= played && (t+0 <= pt+0 || l+0 <= pl+0)) bad=1;
       if (n == played) tp=t; pt=t; pl=l }
     END { if (pt+0 <= tp+0) bad=1; exit bad }' "$tmp/out.txt" ||
  fail "game time or lists did not advance in play, or play did not resume"

nv="$tmp/cfg/dravonek/nvram.bin"
[ -f "$nv" ] || fail "nvram.bin not written"
[ "$(stat -c %s "$nv")" -eq 256 ] || fail "nvram.bin is not 256 bytes"
want=$(settings_text '"dsw0": 153' '"dsw1": 2')
printf '%s' "$want" | cmp -s - "$tmp/cfg/dravonek/settings.json" ||
  fail "settings.json differs: $(cat "$tmp/cfg/dravonek/settings.json")"

# Not blank: some pixels well above black.
lit=$(lit_of "$tmp/shot.png")
awk -v m="$lit" 'BEGIN { exit !(m > 0.0005) }' || fail "screenshot is blank (lit share $lit)"
menulit=$(lit_of "$tmp/menu.png")
awk -v m="$menulit" 'BEGIN { exit !(m > 0.0005) }' || fail "menu screenshot is blank ($menulit)"

# SMOKE_KEEP=folder keeps the screenshot and the report for a look.
if [ -n "${SMOKE_KEEP:-}" ]; then
  mkdir -p "$SMOKE_KEEP" &&
    cp "$tmp/shot.png" "$tmp/menu.png" "$tmp/dips.png" "$tmp/dips2.png" "$tmp/out.txt" "$SMOKE_KEEP/"
fi
echo "report:"
cat "$tmp/out.txt"
echo "lit share of the screenshot: $lit, of the menu: $menulit"
echo "PASS"
