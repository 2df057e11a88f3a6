#!/usr/bin/env bash
# Full screen with no window manager: nobody carries out the switch, so the window keeps its
# size while SDL takes it for the whole screen. The picture must still fill the window it really
# has: in an 800 x 600 window on a 1280 x 960 screen, windowed, after F11, after F11 again, and
# when the program starts with full screen saved. The test cartridge's picture is framed by a
# white rectangle just inside its edges; a picture drawn at the wrong size shows only part of it.
#   fullscreen_no_wm.sh DRAVONEK CARTRIDGE
set -u
bin=$1
cart=$2

. "$(dirname "$0")/../support/xvfb.sh"
begin_window_test "$cart"

start_x 1280x960  # no window manager is started
mkdir -p "$tmp/cfg/dravonek"
settings="$tmp/cfg/dravonek/settings.json"

start() {
  XDG_CONFIG_HOME="$tmp/cfg" SDL_AUDIODRIVER=dummy DRAVONEK_WIN=800x600 DRAVONEK_DEBUG=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$bin" "$cart" >"$tmp/out.txt" 2>"$tmp/err.txt" &
  dpid=$!
  wid=$(dravonek_window)
  [ -n "$wid" ] || fail "no window named Dravonek"
}
stop() {
  kill -TERM "$dpid"
  wait "$dpid" 2>/dev/null
  dpid=
}

# Checks that the picture fills the window as it really is on the screen: the lit part of the
# window is the frame's rectangle, a few pixels inside each edge, with its top and right sides
# lit along their length. The lower-left part of a larger picture reaches the window's top edge
# and has no top or right side.
frame_fills() {  # NAME: screenshot NAME.png, checked against the window's geometry
  local name=$1 X Y WIDTH HEIGHT SCREEN
  import -window root "$tmp/$name.png" || fail "$name: no screenshot"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  convert "$tmp/$name.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace Gray \
    -threshold 20% "$tmp/$name-lit.png"
  local box bw bh bx by
  box=$(convert "$tmp/$name-lit.png" -format '%@' info:)  # WxH+X+Y of the lit pixels
  IFS='x+' read -r bw bh bx by <<<"$box"
  local right=$((WIDTH - bx - bw)) bottom=$((HEIGHT - by - bh))
  echo "$name: window ${WIDTH}x${HEIGHT}+${X}+${Y}, lit box $box"
  local m most
  for m in "$bx $WIDTH" "$by $HEIGHT" "$right $WIDTH" "$bottom $HEIGHT"; do
    read -r m most <<<"$m"
    [ "$m" -ge 1 ] && [ "$m" -le $((most / 25)) ] ||
      fail "$name: the lit part $box is not the picture's frame inside the ${WIDTH}x${HEIGHT} window"
  done
  # Share of the columns (rows) with light in the box's outer 6 pixels at the top (right): the
  # glow makes the frame's lines thick, brightest at the corners.
  local top side
  top=$(convert "$tmp/$name-lit.png" -crop "${bw}x6+${bx}+${by}" +repage -scale "${bw}x1!" \
    -threshold 0 -format '%[fx:mean]' info:)
  side=$(convert "$tmp/$name-lit.png" -crop "6x${bh}+$((bx + bw - 6))+${by}" +repage \
    -scale "1x${bh}!" -threshold 0 -format '%[fx:mean]' info:)
  awk -v t="$top" -v s="$side" 'BEGIN { exit !(t > 0.9 && s > 0.9) }' ||
    fail "$name: the frame's top ($top lit) or right side ($side lit) is missing"
  echo "$name: the frame's top $top lit, its right side $side"
}

# The settings file says full screen is on (or off): the key has been acted on.
wait_fullscreen() {  # true|false
  for _ in $(seq 1 80); do
    grep -q "\"fullscreen\": $1" "$settings" 2>/dev/null && return 0
    sleep 0.25
  done
  fail "F11 did not turn full screen $1"
}

# Until the first frames are out (a loaded machine starts slowly).
settle() {
  sleep 2
  for _ in $(seq 1 40); do
    grep -q '^startup ' "$tmp/out.txt" 2>/dev/null && break
    sleep 0.25
  done
  sleep 1
}

start
settle
frame_fills windowed
xdotool mousemove --window "$wid" 400 300
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key F11
wait_fullscreen true
sleep 2  # frames drawn since the switch
frame_fills fullscreen
xdotool key F11
wait_fullscreen false
sleep 2
frame_fills restored
stop

# Starting with full screen saved.
sed -i 's/"fullscreen": false/"fullscreen": true/' "$settings"
grep -q '"fullscreen": true' "$settings" || fail "settings.json has no full-screen key to set"
start
settle
frame_fills started_fullscreen
stop
echo "PASS"
