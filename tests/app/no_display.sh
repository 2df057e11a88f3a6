#!/usr/bin/env bash
# The program where no window can be seen: with no display at all it says so in one line and
# exits 1 at once; on SDL's display-less drivers, asked for by name, it either exits 1 with the
# reason or runs with its memory flat (no frames or commands piling up while nothing is shown).
#   no_display.sh DRAVONEK CARTRIDGE [SECONDS]
set -u
bin=$1
cart=$2
secs=${3:-10}
[ -f "$cart" ] || { echo "FAIL: test cartridge not found at $cart"; exit 1; }
tmp=$(mktemp -d)
pid=
cleanup() {
  # shellcheck disable=SC2086 # the processes still running, if any
  [ -n "$pid" ] && kill -KILL $pid 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- stderr"; cat "$tmp/err.txt" 2>/dev/null
  exit 1
}
mkdir -p "$tmp/empty" "$tmp/home"
# A fresh home: nothing of the user's is read or written.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config"

# No display: one line, exit 1, well within a second; the sound device is not even tried (where
# there is none its driver would add lines of its own).
want="dravonek: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u DRAVONEK_NOAUDIO timeout 20 "$bin" \
  "$cart" >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ $rc -eq 1 ] || fail "no display: exit status $rc, want 1"
[ "$(cat "$tmp/err.txt")" = "$want" ] || fail "no display: standard error is not the one line '$want'"
# With no ROM set the missing-files report comes first (the window that would show it cannot
# open); the last line still says why.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u DRAVONEK_NOAUDIO timeout 20 "$bin" \
  "$tmp/empty" >"$tmp/out.txt" 2>"$tmp/err.txt"
rc=$?
[ $rc -eq 1 ] || fail "no display, no ROM set: exit status $rc, want 1"
[ "$(tail -n1 "$tmp/err.txt")" = "$want" ] ||
  fail "no display, no ROM set: the last line is not '$want'"

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# A display-less driver by name, with no ROM set (the picture with the least work per frame);
# both drivers at once, each in its own folder. Under AddressSanitizer the freed blocks it holds
# back (up to 256 MB) would read as growth, and Mesa's GL driver keeps allocations until exit:
# both are kept out of the measure.
drivers=(dummy offscreen)
declare -A pids starts
for driver in "${drivers[@]}"; do
  mkdir -p "$tmp/$driver"
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=$driver DRAVONEK_NOAUDIO=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:quarantine_size_mb=1" "$bin" "$tmp/empty" \
    >"$tmp/$driver/out.txt" 2>"$tmp/$driver/err.txt" &
  pids[$driver]=$!
done
pid="${pids[*]}"
sleep 2
for driver in "${drivers[@]}"; do starts[$driver]=$(rss_kb "${pids[$driver]}"); done
sleep $((secs - 2))
for driver in "${drivers[@]}"; do
  p=${pids[$driver]}
  start=${starts[$driver]}
  end=$(rss_kb "$p")
  if [ -z "$end" ] || [ -z "$start" ]; then
    wait "$p"
    rc=$?
    cp "$tmp/$driver/err.txt" "$tmp/err.txt"
    [ $rc -eq 1 ] || fail "$driver: ended with status $rc, want 1 or running"
    grep -q "^dravonek: cannot open a window: " "$tmp/err.txt" ||
      fail "$driver: ended without saying why no window opened"
    echo "$driver: exit 1, $(cat "$tmp/err.txt")"
    continue
  fi
  kill -TERM "$p"
  wait "$p" 2>/dev/null
  grow=$((end - start))
  echo "$driver: running, RSS ${start} kB after 2 s, ${end} kB after $secs s"
  # Frames that pile up grow the program by hundreds of megabytes a second.
  cp "$tmp/$driver/err.txt" "$tmp/err.txt"
  [ $grow -lt 32768 ] || fail "$driver: memory grew by $grow kB in $((secs - 2)) s"
done
pid=
echo "PASS"
