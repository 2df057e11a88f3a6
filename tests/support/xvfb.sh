# Helpers for the tests that run the real program in a window under Xvfb, sourced by them. The
# caller provides $tmp (its scratch folder) and a fail function, or has begin_window_test make
# both; start_x sets $xpid for the cleanup.

# The tools a window test needs: without Xvfb the test is skipped (exit 77), without any of the
# others it fails.
need_window_tools() {
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIP: Xvfb is not installed (scripts/setup.sh installs it); no window test"
    exit 77
  fi
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
  done
}

# A window test's start: the tools (import, convert, xdotool), the cartridge given, the scratch
# folder $tmp, and on exit the program ($dpid) killed, the X server ($xpid) ended and the folder
# removed. fail says why, then the program's report and standard error, and copies the
# screenshots to $SMOKE_KEEP when that is set.
begin_window_test() {
  need_window_tools import convert xdotool
  [ -f "$1" ] || { echo "FAIL: test cartridge not found at $1"; exit 1; }
  tmp=$(mktemp -d)
  xpid=
  dpid=
  trap end_window_test EXIT
  fail() {
    echo "FAIL: $*"
    if [ -s "$tmp/out.txt" ]; then
      echo "--- report"
      cat "$tmp/out.txt"
    fi
    echo "--- stderr"
    cat "$tmp/err.txt" 2>/dev/null
    [ -n "${SMOKE_KEEP:-}" ] && mkdir -p "$SMOKE_KEEP" && cp "$tmp"/*.png "$SMOKE_KEEP/" 2>/dev/null
    exit 1
  }
}
end_window_test() {
  [ -n "$dpid" ] && kill -KILL "$dpid" 2>/dev/null
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}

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

# The keys after the older ones at their defaults: the yoke's tuning, one binding per action,
# then rewind and run-ahead.
default_controls_lines=('"stick_dead_zone": 0' '"stick_response": "linear"'
  '"stick_sensitivity": 100' '"invert_x": false' '"key_yoke_speed": 100'
  '"key_yoke_centring": 100' '"yoke_stick": "left"'
  '"bind_yoke_up": {"keys": ["Up", "W"], "pad": []}'
  '"bind_yoke_down": {"keys": ["Down", "S"], "pad": []}'
  '"bind_yoke_left": {"keys": ["Left", "A"], "pad": []}'
  '"bind_yoke_right": {"keys": ["Right", "D"], "pad": []}'
  '"bind_fire_1": {"keys": ["Z", "Space", "Left Ctrl", "Mouse Left"], "pad": ["a", "righttrigger", "start"]}'
  '"bind_fire_2": {"keys": ["X", "Left Alt", "Mouse Right"], "pad": ["b", "lefttrigger"]}'
  '"bind_fire_3": {"keys": ["C"], "pad": ["x"]}'
  '"bind_fire_4": {"keys": ["V", "Mouse Middle"], "pad": ["y"]}'
  '"bind_coin_1": {"keys": ["5", "6"], "pad": ["back"]}'
  '"bind_coin_2": {"keys": [], "pad": []}'
  '"bind_test": {"keys": ["F1"], "pad": []}'
  '"bind_service": {"keys": ["9"], "pad": []}'
  '"bind_tilt": {"keys": [], "pad": []}'
  '"bind_menu": {"keys": ["Escape", "Tab"], "pad": ["rightshoulder"]}'
  '"bind_look": {"keys": ["F2"], "pad": []}'
  '"bind_frame_rate": {"keys": ["F3"], "pad": []}'
  '"bind_full_screen": {"keys": ["F11"], "pad": []}'
  '"bind_invert_y": {"keys": ["I"], "pad": []}'
  '"bind_pause": {"keys": ["P"], "pad": []}'
  '"bind_reset": {"keys": ["F4"], "pad": []}'
  '"bind_fast_forward": {"keys": ["`"], "pad": []}'
  '"bind_save_state": {"keys": ["F5"], "pad": []}'
  '"bind_load_state": {"keys": ["F7"], "pad": []}'
  '"bind_next_slot": {"keys": ["F6"], "pad": []}'
  '"bind_rewind": {"keys": ["Backspace"], "pad": ["leftshoulder"]}'
  '"rewind": true' '"rewind_seconds": 120' '"run_ahead": 0')
# The end of settings.json after the older keys: the controls at their defaults and the brace.
controls_tail() {
  local line text=''
  for line in "${default_controls_lines[@]}"; do text+=$',\n  '"$line"; done
  printf '%s\n}' "$text"
}
# settings.json as the program writes it with every setting at its default; the arguments are
# further lines after the older keys ("dsw0": 153), before the controls.
settings_text() {
  local lines=('"brightness": 100' '"glow": 100' '"trails": 100' '"dwell": 100' '"width": 100'
    '"volume": 100' '"speech": 100' '"effects": 100' '"mouse_speed": 100' '"invert_y": false'
    '"fullscreen": false' "$@" "${default_controls_lines[@]}")
  local i text='{'
  for i in "${!lines[@]}"; do
    text+=$'\n  '"${lines[$i]}"
    [ "$i" -lt $((${#lines[@]} - 1)) ] && text+=','
  done
  printf '%s\n}' "$text"
}
