// The vector generator with an arbitrary state PROM (or the test PROM) and arbitrary vector
// memory, driven by Go, Reset, Halted, Run and memory writes at increasing processor cycles.
//
// Bounds derived from the generator's rules: a list never holds more than kMaxPoints points and
// a delivered one more than kMinDelivered; every step costs at least one processor cycle (8
// eighths) and at most one vector's drawing time more (32768 eighths), and makes at most one
// memory read, so one Run does at most (its time span) steps and stops no later than one step
// past its target. A second generator gets extra Run calls at arbitrary times in between: the
// result of lazy catch-up must not depend on how often it is caught up.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "avg/avg.h"
#include "fuzz_input.h"
#include "support/avg_prom.h"

namespace {

using fuzz::check;

struct VectorMemory {
  std::array<uint8_t, 16384> bytes{};
  uint64_t reads = 0;
};

uint8_t readMemory(void* user, uint16_t address) {
  auto* m = static_cast<VectorMemory*>(user);
  m->reads++;
  return m->bytes[address & 0x3FFF];  // the board's vector space is 16 KB
}

struct Lists {
  uint64_t count = 0;
  uint64_t hash = 1469598103934665603ull;
};

void record(Lists& l, std::span<const avg::Point> pts) {
  check(pts.size() > avg::kMinDelivered && pts.size() <= avg::kMaxPoints,
        "a delivered list's size is out of bounds");
  l.count++;
  for (const avg::Point& p : pts) {
    for (uint64_t v : {uint64_t(uint32_t(p.X)), uint64_t(uint32_t(p.Y)), uint64_t(p.Color),
                       uint64_t(p.Intensity)}) {
      l.hash = (l.hash ^ v) * 1099511628211ull;
    }
  }
}

void checkInvariants(const avg::AVG& g) {
  check(g.pts.size() <= avg::kMaxPoints, "the point list outgrew kMaxPoints");
  check(g.sp < 16 && g.op < 8 && g.state < 32 && g.binScale < 8 && g.intLatch < 16 &&
            g.dvx < 0x2000 && g.dvy < 0x2000 && g.color < 16 && g.halt <= 1,
        "a register outgrew its width");
  check(!g.running || !g.halt, "running after a halt");
  for (const avg::Point& p : g.pts) check(p.Color < 8, "a point with colour bits beyond 2-0");
}

bool sameState(const avg::AVG& a, const avg::AVG& b) {
  return a.pc == b.pc && a.sp == b.sp && a.dvx == b.dvx && a.dvy == b.dvy && a.stack == b.stack &&
         a.state == b.state && a.scale == b.scale && a.binScale == b.binScale &&
         a.intens == b.intens && a.color == b.color && a.op == b.op && a.dvy12 == b.dvy12 &&
         a.intLatch == b.intLatch && a.timer == b.timer && a.halt == b.halt && a.xpos == b.xpos &&
         a.ypos == b.ypos && a.pts == b.pts && a.running == b.running && a.haltAt == b.haltAt &&
         a.syncHalt == b.syncHalt && a.clock == b.clock && a.cpuAnchor == b.cpuAnchor &&
         a.Lists == b.Lists;
}

// Run with the time bounds above checked.
void boundedRun(avg::AVG& g, VectorMemory& mem, uint64_t now) {
  const bool wasRunning = g.running && now > g.cpuAnchor;
  const uint64_t clock = g.clock;
  const uint64_t reads = mem.reads;
  g.CatchUp(now);
  if (!wasRunning) {
    check(g.clock == clock && mem.reads == reads, "Run moved a stopped generator");
    return;
  }
  const uint64_t spent = g.clock - clock;
  check(g.clock >= clock, "the generator's clock went back");
  check((mem.reads - reads) * 8 <= spent, "more than one memory read per step");
  const uint64_t target = (now - g.cpuAnchor) * 8;
  if (g.running) check(g.clock >= target, "Run stopped short of its target");
  if (clock < target) {
    check(g.clock < target + 8 + 32768, "Run went more than one step past its target");
  } else {
    check(spent == 0, "Run stepped past a target already reached");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t options = in.u8();
  std::array<uint8_t, 256> prom = testsupport::StatePROM();
  if (options & 1) {
    fuzz::tile(prom, in.bytes(256));
  } else if (options & 2) {
    // The test PROM with a few states changed.
    for (int i = in.u8() % 8; i > 0; i--) prom[in.u8()] = in.u8();
  }
  static VectorMemory memA, memB;
  const size_t listBytes = in.u16() % 2048;
  fuzz::tile(memA.bytes, in.bytes(listBytes));
  memB.bytes = memA.bytes;
  memA.reads = memB.reads = 0;

  Lists listsA, listsB;
  avg::AVG a(prom, readMemory, &memA);
  avg::AVG b(prom, readMemory, &memB);
  a.Frame = [&](std::span<const avg::Point> pts) { record(listsA, pts); };
  b.Frame = [&](std::span<const avg::Point> pts) { record(listsB, pts); };
  if (options & 4) {
    a.Reset();
    b.Reset();
  }

  uint64_t now = in.u16();
  bool seen = false;     // Halted has reported true since the last Go
  bool started = false;  // a Go or Reset has happened: syncHalt then only follows a halt
  std::vector<avg::Segment> segments;
  for (int op = 0; op < 96 && !in.empty(); op++) {
    const uint8_t kind = in.u8();
    const uint64_t later = now + (kind & 0x80 ? in.u16() & 0x7FFF : in.u8());
    // Extra catch-up on b only, at some time up to the next operation.
    if (kind & 0x40) {
      b.CatchUp(now + (later - now) * in.u8() / 255);
      checkInvariants(b);
    }
    now = later;
    switch (kind & 7) {
      case 0:
      case 1:
        a.Go(now);
        b.Go(now);
        seen = false;
        started = true;
        check(a.running && !a.syncHalt && a.pc == 0 && a.clock == 0 && a.cpuAnchor == now,
              "state after Go");
        break;
      case 2: {
        const bool halted = a.Halted(now);
        check(b.Halted(now) == halted, "Halted depends on earlier catch-up");
        check(!seen || halted, "a seen halt was forgotten before the next Go");
        check(!started || !halted || a.halt, "halted without a halt");
        check(!halted || a.syncHalt, "Halted's answer is not syncHalt");
        seen = halted;
        break;
      }
      case 3:
        // Reset takes no time stamp, so what it interrupts depends on how far the generator
        // was caught up: bring both to now first.
        boundedRun(a, memA, now);
        b.CatchUp(now);
        a.Reset();
        b.Reset();
        seen = true;
        started = true;
        check(a.Halted(now) && b.Halted(now), "not halted right after Reset");
        break;
      case 4: {  // a processor write into vector RAM: the generator catches up first
        boundedRun(a, memA, now);
        b.CatchUp(now);
        const uint16_t at = in.u16() & 0x2FFF;
        memA.bytes[at] = memB.bytes[at] = in.u8();
        break;
      }
      default:
        boundedRun(a, memA, now);
        b.CatchUp(now);
        break;
    }
    checkInvariants(a);
    check(sameState(a, b), "the result depends on how often the generator was caught up");
    check(listsA.count == listsB.count && listsA.hash == listsB.hash,
          "delivered lists depend on catch-up");
    check(a.Lists == static_cast<int>(listsA.count), "Lists differs from the lists delivered");
  }

  avg::Segments(a.pts, segments);
  check(segments.size() + 1 <= std::max<size_t>(a.pts.size(), 1), "more segments than point pairs");
  for (const avg::Segment& s : segments) {
    check(s.Intensity > 0.0f && s.Intensity <= 1.0f, "segment intensity out of range");
    check(std::isfinite(s.X0) && std::isfinite(s.Y0) && std::isfinite(s.X1) && std::isfinite(s.Y1),
          "a segment coordinate is not finite");
  }
  return 0;
}
