# Helpers for the tests that run the real program in a window under Xvfb, sourced by them. The
# caller provides $tmp (its scratch folder) and a fail function; start_x sets $xpid for the
# caller's cleanup.

# Starts Xvfb at the given size on a free display, which it writes to fd 5, and exports DISPLAY.
start_x() {
  # A fresh file: a number left from an earlier server must not be read before this one writes.
  rm -f "$tmp/display"
  Xvfb -displayfd 5 -screen 0 "${1:-1280x960}x24" -nolisten tcp 5>"$tmp/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 1 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
  done
  [ -s "$tmp/display" ] || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$tmp/display")"
  export DISPLAY
}

# The program's window id (its title is "Dravonek" and what runs); a loaded machine may map it
# late, so this looks a few times.
dravonek_window() {
  local id=
  for _ in $(seq 1 40); do
    id=$(xdotool search --name '^Dravonek( .*)?$' 2>/dev/null | head -n1)
    [ -n "$id" ] && break
    sleep 0.25
  done
  echo "$id"
}

# Share of a picture's pixels well above black (0..1).
lit_of() {
  convert "$1" -colorspace Gray -threshold 20% -format '%[fx:mean]' info:
}

# settings.json as the program writes it with every setting at its default; the arguments are
# further lines for its end ("dsw0": 153).
settings_text() {
  local lines=('"brightness": 100' '"glow": 100' '"trails": 100' '"dwell": 100' '"width": 100'
    '"volume": 100' '"speech": 100' '"effects": 100' '"mouse_speed": 100' '"invert_y": false'
    '"fullscreen": false' "$@")
  local i text='{'
  for i in "${!lines[@]}"; do
    text+=$'\n  '"${lines[$i]}"
    [ "$i" -lt $((${#lines[@]} - 1)) ] && text+=','
  done
  printf '%s\n}' "$text"
}
