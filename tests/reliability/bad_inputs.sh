#!/usr/bin/env bash
# Bad inputs tried on the real program in a real window (Xvfb): absurd window sizes, first
# arguments that are no ROM set (FIFO, device, folder without permission, 2 GB sparse file, zip
# bombs), broken settings.json and nvram.bin, a configuration folder that cannot be written, no
# audio device, a window shrunk to one pixel. Each case states what must happen; every run must
# end with exit status 0 on SIGTERM, without a crash or a hang.
#   bad_inputs.sh DRAVONEK CARTRIDGE CASE
set -u
bin=$1
cart=$2
case_name=$3

. "$(dirname "$0")/../support/xvfb.sh"
need_window_tools python3 xwininfo xdotool import convert
[ -x "$bin" ] || { echo "FAIL: program not found at $bin"; exit 1; }
[ -f "$cart" ] || { echo "FAIL: test cartridge not found at $cart"; exit 1; }

# A full file system needs a mount of its own: as root directly, otherwise in a user namespace.
if [ "$case_name" = cfg_full_fs ] && [ "$(id -u)" != 0 ] && [ -z "${DV_IN_NAMESPACE:-}" ]; then
  if unshare -rm true 2>/dev/null; then
    DV_IN_NAMESPACE=1 exec unshare -rm bash "$0" "$@"
  fi
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"
# The permission cases run as uid 65534, which must be able to enter this folder: a TMPDIR inside
# a private folder would shut it out, and /tmp serves instead.
if [ "$(id -u)" = 0 ] && ! setpriv --reuid=65534 --regid=65534 --clear-groups -- test -x "$tmp"; then
  rmdir "$tmp"
  tmp=$(mktemp -d -p /tmp)
  chmod 755 "$tmp"
fi
xpid=
dpid=
mounted=
cleanup() {
  [ -n "$dpid" ] && kill -KILL "$dpid" 2>/dev/null
  [ -n "$xpid" ] && kill -TERM "$xpid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  chmod -R u+rwX "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL [$case_name]: $*"
  echo "--- report so far"; cat "$tmp/out.txt" 2>/dev/null
  echo "--- standard error"
  if [ -f "$tmp/err.txt" ]; then
    local lines
    lines=$(wc -l <"$tmp/err.txt")
    head -n 20 "$tmp/err.txt"
    if [ "$lines" -gt 40 ]; then
      echo "... ($lines lines in all; the last 20:)"
      tail -n 20 "$tmp/err.txt"
    elif [ "$lines" -gt 20 ]; then
      tail -n $((lines - 20)) "$tmp/err.txt"
    fi
  fi
  exit 1
}
note() { echo "[$case_name] $*"; }

# The run's folders: configuration, home, cache and working folder, all private to the run.
cfg=$tmp/cfg
dv=$cfg/dravonek
home=$tmp/home
mkdir -p "$cfg" "$home" "$tmp/cache" "$tmp/cwd"
# An unprivileged user for the permission cases; root reads and writes whatever it likes. The
# checkout may sit in a folder only its owner can enter, so that user runs a copy of the program
# on a copy of the cartridge, both in this run's own folder.
runner=()
as_nobody() {
  if [ "$(id -u)" = 0 ]; then
    chown -R 65534:65534 "$cfg" "$home" "$tmp/cache" "$tmp/cwd"
    mkdir -p "$tmp/program"
    cp "$bin" "$tmp/program/dravonek" && cp "$cart" "$tmp/program/dravonek-test.zip" ||
      fail "cannot copy the program and the cartridge for uid 65534"
    chmod 755 "$tmp/program" "$tmp/program/dravonek"
    chmod 644 "$tmp/program/dravonek-test.zip"
    bin=$tmp/program/dravonek
    cart=$tmp/program/dravonek-test.zip
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    "${runner[@]}" test -x "$bin" -a -r "$cart" ||
      fail "uid 65534 cannot reach $tmp (is a folder above it private? TMPDIR=${TMPDIR:-unset})"
  fi
}
# The set where the program finds it when the first argument is no use: the home folder.
cart_in_home() { cp "$cart" "$home/dravonek.zip" && chmod 644 "$home/dravonek.zip"; }

# launch [VAR=value ...] -- [program arguments]: runs dravonek in the background.
out=$tmp/out.txt
launch() {
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift
  (
    cd "$tmp/cwd" || exit 1
    # Mesa's GL driver keeps allocations until exit; leak reports belong to the unit tests.
    exec env HOME="$home" XDG_CONFIG_HOME="$cfg" XDG_CACHE_HOME="$tmp/cache" DRAVONEK_DEBUG=1 \
      SDL_AUDIODRIVER=dummy DRAVONEK_WIN=320x240 DRAVONEK_NOAUDIO= \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${envs[@]}" \
      "${runner[@]}" "$bin" "$@"
  ) >"${stdout_to:-$out}" 2>"$tmp/err.txt" &
  dpid=$!
}

# Waits until the periodic report has n lines (each 120 ticks of play); a loaded machine is slow.
reports() { grep -c '^tick ' "$out" 2>/dev/null || true; }
wait_reports() {
  local n=$1
  for _ in $(seq 1 240); do
    [ "$(reports)" -ge "$n" ] && return 0
    kill -0 "$dpid" 2>/dev/null || fail "dravonek ended early (before report $n)"
    sleep 0.25
  done
  fail "no report $n within 60 s (the program still runs; what it printed is below)"
}
# For runs without a machine, which print no report: the window is up and the program lives.
wait_window() {
  for _ in $(seq 1 240); do
    [ -n "$(xdotool search --name '^Dravonek( .*)?$' 2>/dev/null)" ] && return 0
    kill -0 "$dpid" 2>/dev/null || fail "dravonek ended early (no window)"
    sleep 0.25
  done
  fail "no window within 60 s"
}
# Peak resident memory so far, in MB.
peak_mb() { awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$dpid/status"; }
# SIGTERM closes the window like the user does: the loop ends, nvram.bin is saved, status 0.
stop() {
  kill -0 "$dpid" 2>/dev/null || fail "dravonek is not running at the end"
  peak=$(peak_mb)
  kill -TERM "$dpid"
  local rc=0
  wait "$dpid" || rc=$?
  dpid=
  [ "$rc" -eq 0 ] || fail "exit status $rc after SIGTERM"
}
# Game time at tick 120 is two emulated seconds whatever the host does.
first_report_ok() {
  grep -q '^tick 120  game time 2\.0s ' "$out" || fail "first report is not tick 120 at 2.0 s"
}

window_size() {
  local id
  id=$(dravonek_window)
  [ -n "$id" ] || fail "no Dravonek window on display ${DISPLAY:-unset}"
  xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'
}

# Lit share of a window's picture (0..1).
lit_share() {
  local id
  id=$(dravonek_window)
  import -window "$id" "$tmp/shot.png" 2>/dev/null || fail "no screenshot"
  lit_of "$tmp/shot.png"
}

# The default settings file as written by the program.
default_settings=$(settings_text)
settings_are() {
  printf '%s' "$1" | cmp -s - "$dv/settings.json" ||
    { echo "--- settings.json"; cat "$dv/settings.json"; echo; fail "settings.json is not as expected"; }
}

# 256 cells of a pattern (four bits each, as the cells hold); n bytes of it.
nv_pattern() { python3 -c "import sys; sys.stdout.buffer.write(bytes(((i*7+3)&15) for i in range($1)))"; }
# What a fresh board holds: all cells zero; the test cartridge writes its coin count only on coins.
nv_fresh() { python3 -c "import sys; sys.stdout.buffer.write(bytes(256))"; }

# The previous files that a failing save must leave intact: deliberately not in the program's own
# layout, so any rewrite shows.
previous_files() {
  mkdir -p "$dv"
  printf '{"brightness":150,"volume":90,"invert_y":true}' >"$dv/settings.json"
  nv_pattern 256 >"$dv/nvram.bin"
  cp "$dv/settings.json" "$tmp/settings.before"
  cp "$dv/nvram.bin" "$tmp/nvram.before"
}
previous_files_intact() {
  cmp -s "$tmp/settings.before" "$dv/settings.json" || fail "settings.json was changed or lost"
  cmp -s "$tmp/nvram.before" "$dv/nvram.bin" || fail "nvram.bin was changed or lost"
  no_leftovers
}

# A failed save leaves no temporary file behind.
no_leftovers() {
  local extra
  extra=$(find "$dv" -mindepth 1 -maxdepth 1 ! -name settings.json ! -name nvram.bin \
    ! -name filler -printf '%f ')
  [ -z "$extra" ] || fail "left-over files in the configuration folder: $extra"
}

# Zip archives made byte by byte: names, claimed sizes and deflated contents of our choosing.
# make_zip OUT NAME:CLAIMED:REAL ... (REAL zero bytes deflated; CLAIMED the size in the headers)
make_zip() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib
out, entries = sys.argv[1], sys.argv[2:]
mb = bytes(1 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
c.compress(mb); c.flush(zlib.Z_FULL_FLUSH)
block = c.compress(mb) + c.flush(zlib.Z_FULL_FLUSH)  # one MB of zeros, state reset after it
tail = zlib.compressobj(9, zlib.DEFLATED, -15).flush()
local, central, offset = b"", b"", 0
for e in entries:
    name, claimed, real = e.split(":")
    name, claimed, real = name.encode(), int(claimed), int(real)
    whole, rest = divmod(real, 1 << 20)
    data = block * whole
    if rest:
        data += zlib.compressobj(9, zlib.DEFLATED, -15).compress(bytes(rest))
    data += tail
    crc = 0
    for _ in range(whole):
        crc = zlib.crc32(mb, crc)
    crc = zlib.crc32(bytes(rest), crc)
    head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), claimed,
                       len(name), 0)
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data),
                           claimed, len(name), 0, 0, 0, 0, 0, offset) + name
    local += head + name + data
    offset += len(head) + len(name) + len(data)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                  offset, 0)
open(out, "wb").write(local + central + end)
EOF
}

# A normal run on the test cartridge (or what the case put in place) as the first argument.
run_cart() {
  launch "$@" -- "$cart"
  wait_reports 1
  first_report_ok
  stop
}

start_x 1280x960
case "$case_name" in

  # --- DRAVONEK_WIN: anything but a usable size gives 1280 x 960 (the screen here is 1600 x 1200)
  win_*)
    xpid_old=$xpid
    kill -TERM "$xpid_old" 2>/dev/null
    wait "$xpid_old" 2>/dev/null
    start_x 1600x1200
    case "$case_name" in
      win_zero) value=0x0 want=1280x960 ;;
      win_negative) value=-1x5 want=1280x960 ;;
      win_huge) value=99999x99999 want=1280x960 ;;
      win_text) value=large want=1280x960 ;;
      # Within the accepted numbers but larger than the display: opens at the fallback size.
      win_beyond_display) value=16384x16384 want=1280x960 ;;
      win_fits) value=1500x1100 want=1500x1100 ;;
      *) fail "unknown case" ;;
    esac
    launch DRAVONEK_WIN="$value" -- "$cart"
    wait_reports 1
    got=$(window_size)
    [ "$got" = "$want" ] || fail "DRAVONEK_WIN=$value gave a $got window, want $want"
    first_report_ok
    stop
    note "DRAVONEK_WIN=$value -> $got"
    ;;

  # --- the first argument is no ROM set: the search goes on and finds the set in the home folder
  arg_fifo | arg_device | arg_no_permission | arg_sparse_2g | arg_zip_bomb | arg_bad_folder)
    cart_in_home
    case "$case_name" in
      arg_fifo) arg=$tmp/roms.fifo; mkfifo "$arg" ;;
      arg_device) arg=/dev/zero ;;
      arg_no_permission)
        arg=$tmp/locked
        mkdir "$arg" && cp "$cart" "$arg/dravonek.zip" && chmod 000 "$arg"
        as_nobody
        ;;
      arg_sparse_2g) arg=$tmp/dravonek.zip; truncate -s 2G "$arg" ;;
      arg_zip_bomb)
        # 1 MB of archive: one entry says 16384 bytes (a ROM's size) and inflates to 1 GB, one
        # says and holds 1 GB.
        arg=$tmp/bomb.zip
        make_zip "$arg" 136021-214.1f:16384:1073741824 136021-102.1hj:1073741824:1073741824
        ;;
      arg_bad_folder)
        # Files under ROM names that are no files: a FIFO, a device, a 2 GB sparse file, a
        # folder without permission, a zip bomb.
        arg=$tmp/roms
        mkdir "$arg"
        mkfifo "$arg/136021-214.1f"
        ln -s /dev/zero "$arg/136021-102.1hj"
        truncate -s 2G "$arg/136021-203.1jk"
        mkdir "$arg/136021-104.1kl" && chmod 000 "$arg/136021-104.1kl"
        make_zip "$arg/bomb.zip" 136021-206.1m:8192:1073741824
        ;;
    esac
    launch -- "$arg"
    wait_reports 1
    first_report_ok
    stop
    # Nothing may be read whole or inflated whole: a few hundred MB at most with the GL driver.
    [ "$peak" -lt 700 ] || fail "peak memory ${peak} MB"
    [ "$(stat -c %s "$dv/nvram.bin" 2>/dev/null)" = 256 ] || fail "nvram.bin not saved"
    note "ran on the set from the home folder; peak memory ${peak} MB"
    ;;

  # --- no set anywhere: the window shows the missing-files message; no nvram.bin is written
  no_roms)
    mkfifo "$tmp/roms.fifo"
    launch -- "$tmp/roms.fifo"
    wait_window
    sleep 2
    lit=$(lit_share)
    awk -v m="$lit" 'BEGIN { exit !(m > 0.001) }' || fail "the message is not on screen (lit $lit)"
    stop
    [ ! -e "$dv/nvram.bin" ] || fail "nvram.bin written without a machine"
    settings_are "$default_settings"
    note "message on screen (lit share $lit)"
    ;;

  # --- settings.json ----------------------------------------------------------------------------
  settings_not_json)
    mkdir -p "$dv"
    printf '{"brightness": 150, "glow": 20,' >"$dv/settings.json"  # cut off
    run_cart
    settings_are "$default_settings"
    ;;
  settings_binary)
    mkdir -p "$dv"
    head -c 4096 /dev/urandom >"$dv/settings.json"
    printf '\0\0{"brightness": 150}' >>"$dv/settings.json"
    run_cart
    settings_are "$default_settings"
    ;;
  settings_wrong_types)
    # Each key of the wrong type is as good as absent; the right ones are kept. A bad "volume"
    # counts as no volume, so the three sound levels all take 100.
    mkdir -p "$dv"
    printf '%s' '{"brightness": "150", "glow": 40, "trails": [1], "dwell": {"a": 1},
      "width": 120, "volume": true, "speech": 50, "effects": null, "mouse_speed": 2.5,
      "invert_y": true, "fullscreen": "yes", "dsw0": "3", "dsw1": 7}' >"$dv/settings.json"
    run_cart
    settings_are '{
  "brightness": 100,
  "glow": 40,
  "trails": 100,
  "dwell": 100,
  "width": 120,
  "volume": 100,
  "speech": 100,
  "effects": 100,
  "mouse_speed": 100,
  "invert_y": true,
  "fullscreen": false,
  "dsw1": 7'"$(controls_tail)"
    ;;
  settings_huge_numbers)
    # Integers clamp into range; numbers that fit no integer (beyond 64 bits, beyond double
    # range, fractions) are of the wrong type. "speech" and "effects" with "volume" present but
    # themselves unusable load as 0.
    mkdir -p "$dv"
    big=1$(printf '%0400d' 0)
    printf '%s' "{\"brightness\": 99999999999, \"glow\": 1e999, \"trails\": -99999999999,
      \"dwell\": $big, \"width\": -1e999, \"volume\": 150, \"speech\": 18446744073709551616,
      \"effects\": 1e-999, \"mouse_speed\": 9223372036854775807, \"invert_y\": true,
      \"dsw0\": 1e400}" >"$dv/settings.json"
    run_cart
    settings_are '{
  "brightness": 200,
  "glow": 100,
  "trails": 0,
  "dwell": 100,
  "width": 100,
  "volume": 150,
  "speech": 0,
  "effects": 0,
  "mouse_speed": 300,
  "invert_y": true,
  "fullscreen": false'"$(controls_tail)"
    ;;
  settings_duplicate_keys)
    # The last of several equal keys counts.
    mkdir -p "$dv"
    printf '%s' '{"brightness": 50, "glow": 10, "brightness": 150, "glow": 20, "volume": 120,
      "volume": 80, "speech": 70, "effects": 60, "invert_y": true, "invert_y": false,
      "dsw0": 5, "dsw0": null}' >"$dv/settings.json"
    run_cart
    settings_are '{
  "brightness": 150,
  "glow": 20,
  "trails": 100,
  "dwell": 100,
  "width": 100,
  "volume": 80,
  "speech": 70,
  "effects": 60,
  "mouse_speed": 100,
  "invert_y": false,
  "fullscreen": false'"$(controls_tail)"
    ;;
  settings_is_folder)
    # Read as missing, the save fails; the folder and what it holds stay.
    mkdir -p "$dv/settings.json"
    echo keep >"$dv/settings.json/inside"
    run_cart
    [ -d "$dv/settings.json" ] && [ "$(cat "$dv/settings.json/inside")" = keep ] ||
      fail "the folder settings.json was touched"
    [ "$(stat -c %s "$dv/nvram.bin" 2>/dev/null)" = 256 ] || fail "nvram.bin not saved"
    no_leftovers
    ;;

  settings_sparse_2g)
    # Only the first megabyte is read: not JSON, so the defaults, and the file is replaced.
    mkdir -p "$dv"
    truncate -s 2G "$dv/settings.json"
    run_cart
    [ "$peak" -lt 700 ] || fail "peak memory ${peak} MB"
    settings_are "$default_settings"
    ;;
  special_files)
    # A FIFO for settings.json and a link to a device for nvram.bin: neither is read (a read
    # would block or never end), and the saves put regular files in their place.
    mkdir -p "$dv"
    mkfifo "$dv/settings.json"
    ln -s /dev/zero "$dv/nvram.bin"
    run_cart
    [ -f "$dv/settings.json" ] && [ ! -L "$dv/nvram.bin" ] && [ -f "$dv/nvram.bin" ] ||
      fail "the special files were not replaced by regular ones"
    settings_are "$default_settings"
    nv_fresh | cmp -s - "$dv/nvram.bin" || fail "nvram.bin is not a fresh machine's"
    ;;

  # --- nvram.bin ----------------------------------------------------------------------------------
  nvram_kept)
    # The reference: 256 cells are loaded and saved back unchanged.
    mkdir -p "$dv"
    nv_pattern 256 >"$dv/nvram.bin"
    run_cart
    nv_pattern 256 | cmp -s - "$dv/nvram.bin" || fail "a valid nvram.bin did not survive the run"
    ;;
  nvram_short | nvram_long)
    # Any other length is not loaded: the machine starts fresh, and the save replaces the file.
    mkdir -p "$dv"
    [ "$case_name" = nvram_short ] && n=255 || n=257
    nv_pattern $n >"$dv/nvram.bin"
    run_cart
    nv_fresh | cmp -s - "$dv/nvram.bin" || fail "nvram.bin of $n bytes was loaded or not replaced"
    ;;
  nvram_is_folder)
    mkdir -p "$dv/nvram.bin"
    echo keep >"$dv/nvram.bin/inside"
    run_cart
    [ -d "$dv/nvram.bin" ] && [ "$(cat "$dv/nvram.bin/inside")" = keep ] ||
      fail "the folder nvram.bin was touched"
    settings_are "$default_settings"
    no_leftovers
    ;;
  nvram_unreadable)
    # Not loaded (the machine starts fresh); the folder is writable, so the save replaces it.
    mkdir -p "$dv"
    nv_pattern 256 >"$dv/nvram.bin"
    chmod 000 "$dv/nvram.bin"
    as_nobody
    run_cart
    nv_fresh | cmp -s - "$dv/nvram.bin" || fail "unreadable nvram.bin was loaded or not replaced"
    ;;

  # --- the configuration folder cannot be written: the previous files survive byte for byte
  cfg_read_only)
    previous_files
    chmod 555 "$dv"
    as_nobody
    run_cart
    [ "$(stat -c %a "$dv")" = 555 ] || fail "the folder's permissions were changed to $(stat -c %a "$dv")"
    chmod 755 "$dv"
    previous_files_intact
    ;;
  cfg_parent_read_only)
    # The folder cannot even be made: nothing persists, the program runs all the same.
    chmod 555 "$cfg"
    as_nobody
    run_cart
    [ ! -e "$dv" ] || fail "a configuration folder appeared"
    ;;
  cfg_write_fails)
    # Every write to a file fails (file size limit 0; the signal it raises is ignored). The
    # report goes through a pipe, which the limit does not touch.
    previous_files
    mkfifo "$tmp/out.fifo"
    cat "$tmp/out.fifo" >"$out" &
    catpid=$!
    runner=(bash -c 'ulimit -f 0 && trap "" XFSZ && exec "$@"' limit)
    stdout_to=$tmp/out.fifo run_cart
    wait "$catpid"
    previous_files_intact
    ;;
  cfg_full_fs)
    # A tiny file system, filled up before the start.
    if mount -t tmpfs -o size=256k,mode=755 dvfull "$cfg" 2>/dev/null; then
      mounted=$cfg
      previous_files
      dd if=/dev/zero of="$dv/filler" bs=4k 2>/dev/null
      avail=$(df --output=avail -B1 "$cfg" | tail -n1 | tr -d ' ')
      [ "$avail" -lt 4096 ] || fail "file system not full ($avail bytes free)"
    else
      note "no mount possible here: a failing write by a file size limit stands in"
      bash "$0" "$bin" "$cart" cfg_write_fails
      exit $?
    fi
    run_cart
    previous_files_intact
    ;;

  # --- no audio device: the program runs silently at full speed -----------------------------------
  audio_no_driver) run_cart SDL_AUDIODRIVER=no-such-driver ;;
  audio_device_fails) run_cart SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/no/such/folder/out.raw" ;;
  audio_off) run_cart DRAVONEK_NOAUDIO=1 ;;

  # --- the window shrunk to one pixel and back: the program lives on and the picture returns
  resize_1x1)
    launch DRAVONEK_WIN=640x480 -- "$cart"
    wait_reports 1
    id=$(dravonek_window)
    before=$(lit_share)
    xdotool windowsize "$id" 1 1
    sleep 0.5
    [ "$(window_size)" = 1x1 ] || fail "the window did not shrink to 1 x 1 (it is $(window_size))"
    wait_reports 2  # ticks go on at one pixel
    xdotool windowsize "$id" 640 480
    sleep 1
    [ "$(window_size)" = 640x480 ] || fail "the window did not come back to 640 x 480"
    after=$(lit_share)
    awk -v a="$after" -v b="$before" 'BEGIN { exit !(b > 0.001 && a > 0.5 * b) }' ||
      fail "the picture did not come back (lit share $before before, $after after)"
    stop
    note "lit share $before before, $after after"
    ;;

  *) fail "unknown case" ;;
esac
echo "PASS [$case_name]"
