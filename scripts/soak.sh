#!/usr/bin/env bash
# Soak run: the whole machine on the test cartridge for MINUTES of emulated time (default 60)
# with random player input from a fixed seed. Checks that it runs to the end, that resident
# memory stays flat after warm-up, that the sample count follows the cycle count (one sample per
# 31.5 cycles) and that the cartridge's CPU self-check still reads as passed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
build=${DRAVONEK_BUILD:-build}
runner="$build/dravonek-headless"
cart="$build/cartridge/dravonek-test.zip"
if [ ! -x "$runner" ] || [ ! -f "$cart" ]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target dravonek-headless cartridge
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ticks=$((minutes * 3600))

python3 - "$ticks" "$work/input.txt" <<'PY'
import random, sys
ticks, path = int(sys.argv[1]), sys.argv[2]
rng = random.Random(20261231)
names = ["coin1", "coin2", "fire1", "fire2", "fire3", "fire4"]
lines = []  # (tick, order drawn, text): the runner takes its script in tick order
t = 0
while t < ticks:
    t += rng.randint(5, 240)
    kind = rng.random()
    if kind < 0.5:
        lines.append((t, len(lines), f"{t} yokex {rng.randint(0, 255)}"))
        lines.append((t, len(lines), f"{t} yokey {rng.randint(0, 255)}"))
    else:
        name = rng.choice(names)
        release = t + rng.randint(2, 30)
        lines.append((t, len(lines), f"{t} {name} 1"))
        lines.append((release, len(lines), f"{release} {name} 0"))
with open(path, "w") as f:
    for _, _, text in sorted(lines):
        f.write(text + "\n")
PY

stats=$("$runner" "$cart" --ticks "$ticks" --input "$work/input.txt" --stats \
  --dump-ram "$work/ram.bin")
echo "$stats"
python3 - "$stats" "$work/ram.bin" <<'PY'
import json, sys
s = json.loads(sys.argv[1])
ram = open(sys.argv[2], "rb").read()
problems = []
growth = s["rss_kb_end"] - s["rss_kb_warm"]
if growth >= 1024:
    problems.append(f"resident memory grew by {growth} KB after warm-up")
expected = s["cycles"] * 48000 / 1512000
if abs(s["samples"] - expected) >= 2:
    problems.append(f"{s['samples']} samples for {s['cycles']} cycles (expected {expected:.1f})")
if len(ram) != 12288 or ram[0x2FF0] != 0x5A:
    problems.append("the cartridge's CPU self-check does not read as passed")
if s["lists"] < s["ticks"] * 0.9:
    problems.append(f"only {s['lists']} display lists in {s['ticks']} ticks")
print(f"soak: {s['ticks']} ticks, memory growth {growth} KB, {s['samples']} samples, "
      f"{s['lists']} lists, {s['realtime_x']}x real time")
if problems:
    print("soak FAILED: " + "; ".join(problems))
    sys.exit(1)
print("soak passed")
PY
