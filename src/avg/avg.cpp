#include "avg/avg.h"

#include <algorithm>
#include <bit>

namespace avg {

AVG::AVG(std::span<const uint8_t, 256> statePROM, Mem memRead, void* memUser)
    : read(memRead), readUser(memUser), xpos(kCentreX), ypos(kCentreY), syncHalt(true) {
  std::copy(statePROM.begin(), statePROM.end(), prom.begin());
  // Address bit 7 is NOT the halt latched by the previous step, so while running it is set;
  // bits 6-4 change only with an opcode fetch, which runFast puts in itself.
  for (int a = 0; a < 256; a++) {
    const uint8_t next = prom[a] & 0x0F;
    const int kind = (next & 0x08) ? kLatch0 + (next & 7) : kIdle;
    fast.nextAddress[a] = static_cast<uint8_t>(0x80 | (a & 0x70) | next);
    fast.stepKind[a] = static_cast<uint8_t>(kind);
  }
  // A step acts when its next state has bit 3 set; the others only count a cycle, so a run of
  // them can be taken at once. Loops of such states are cut at 255 steps.
  for (int a = 0; a < 256; a++) {
    uint8_t at = static_cast<uint8_t>(a);
    int n = 0;
    while (n < 255 && !(prom[at] & 0x08)) {
      at = fast.nextAddress[at];
      n++;
    }
    fast.idleSteps[a] = static_cast<uint8_t>(n);
    fast.idleEnd[a] = at;
  }
  pts.reserve(kMaxPoints);
}

std::unique_ptr<AVG> New(std::span<const uint8_t, 256> statePROM, Mem memRead, void* memUser) {
  return std::make_unique<AVG>(statePROM, memRead, memUser);
}

void AVG::Reset() {
  state = 0;
  scale = 0;
  binScale = 0;
  color = 0;
  halt = 1;
  syncHalt = true;
  running = false;
}

void AVG::Go(Cycle now) {
  CatchUp(now);
  pc = 0;
  sp = 0;
  // Only a list whose end the processor has seen is handed on; otherwise the new list
  // continues the old one.
  if (syncHalt) flush();
  halt = 0;
  syncHalt = false;
  running = true;
  clock = 0;
  cpuAnchor = now;
}

namespace {

// Signed 10-bit component from bits 12-3 of a data register.
int32_t Component(uint16_t v) {
  return static_cast<int32_t>(((v >> 3) & 0x3FF) ^ 0x200) - 0x200;
}

// The integrator's movement for one component: the product kept to 32 bits as the hardware's
// arithmetic does, then an arithmetic shift.
int32_t Movement(int32_t d, uint32_t t, uint32_t f) {
  const uint32_t product = static_cast<uint32_t>(int64_t{d} * int64_t{t} * int64_t{f});
  return static_cast<int32_t>(product) >> 4;
}

int32_t Wrap(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Strobe 0 of a vector: double both components while neither would lose its sign, and halve
// the drawing time to match, counted at once. The doubling goes on as long as the bits from
// bit 11 down repeat the sign (bit 12); below bit 0 zeros come in, which repeat a clear sign
// for ever and a set one never. With bits 11-0 XOR the sign put at bits 15-4 and a set sign
// also at bit 3, the leading zeros of the 16 bits count the doublings a component allows
// (16 for a clear sign with nothing below), and those of both ORed count the ones both allow.
[[gnu::always_inline]] inline void Normalise(AVG& g) {
  auto differing = [](uint16_t v) {
    const uint32_t negative = (v >> 12) & 1;
    return (((v ^ (0u - negative)) & 0x0FFF) << 4) | (negative << 3);
  };
  const int n = std::countl_zero(differing(g.dvy) | differing(g.dvx)) - 16;
  g.dvy = static_cast<uint16_t>((g.dvy & 0x1000) | ((uint32_t{g.dvy} << n) & 0x0FFF));
  g.dvx = static_cast<uint16_t>((g.dvx & 0x1000) | ((uint32_t{g.dvx} << n) & 0x0FFF));
  g.timer = TimerAfter(g.timer, static_cast<uint32_t>(n), g.op & 2);
}

// Strobe 3 of a vector (op 0 or 2): the beam moves for the timer's drawing time, which it
// returns, and the end point is added to the list with the time the beam reaches it (clk: the
// clock at the step's start).
[[gnu::always_inline]] inline uint32_t DrawVector(AVG& g, uint64_t clk) {
  const uint32_t t = (g.op & 2) ? 256u - (g.timer & 0xFF) : 32768u - g.timer;
  g.timer = 0;
  const uint32_t f = 255u - g.scale;
  const int32_t dx = Component(g.dvx);
  const int32_t dy = Component(g.dvy);
  g.xpos = Wrap(int64_t{static_cast<uint32_t>(g.xpos)} + static_cast<uint32_t>(Movement(dx, t, f)));
  g.ypos = Wrap(int64_t{static_cast<uint32_t>(g.ypos)} - static_cast<uint32_t>(Movement(dy, t, f)));
  const float level = static_cast<float>(g.intens) * kIntensityTable[g.intLatch & 0x0F] + 0.5f;
  const int intensity = std::min(255, static_cast<int>(level));
  g.add({g.xpos, g.ypos, static_cast<uint8_t>(g.color & 7), static_cast<uint8_t>(intensity),
         static_cast<uint32_t>((clk + t) / 8)});
  return t;
}

// One state-machine step; the catch-up's loop takes it without a call.
[[gnu::always_inline]] inline void stepOnce(AVG& g) {
  // PROM address: NOT halt, instruction kind, state.
  const uint8_t address =
      static_cast<uint8_t>((((~g.state >> 4) & 1) << 7) | ((g.op & 7) << 4) | (g.state & 0x0F));
  g.state = static_cast<uint8_t>((g.prom[address] & 0x0F) | (g.state & 0x10));
  uint32_t b = 0;
  if (g.state & 0x08) {
    const uint8_t action = g.state & 7;
    if (action < 4) {
      // The strobe steps ignore the data bus, and the memory read has no side effects, so
      // only the fetch steps read it.
      const uint8_t* page = g.Reference ? nullptr : g.fast.pages[g.pc >> 8];
      const uint8_t d = page ? page[g.pc & 0xFF] : g.read ? g.read(g.readUser, g.pc) : 0xFF;
      g.latch(action, d);
      g.pc = static_cast<uint16_t>(g.pc + 1);
    } else if (action == 4) {
      g.strobe0();
    } else if (action == 5) {
      g.strobe1();
    } else if (action == 6) {
      g.strobe2();
    } else {
      b = g.strobe3(g.clock);
    }
  }
  // The halt shows at the end of this step's drawing time, counted from the last Go.
  if (g.halt && !(g.state & 0x10)) {
    g.haltAt = g.cpuAnchor + (g.clock + b) / 8;
    g.haltRun = g.cpuAnchor + g.clock / 8 + 1;
  }
  g.state = static_cast<uint8_t>((g.halt << 4) | (g.state & 0x0F));
  g.clock += b + 8;
}

}  // namespace

void AVG::runReference(uint64_t target) {
  while (clock < target) {
    stepOnce(*this);
    if (halt) {
      running = false;
      return;
    }
  }
}

// The same steps as stepOnce with the state, the clock and the address kept in registers over
// the loop: the byte stores of the fetches and latches would otherwise make the compiler reload
// every field after each of them. The state is held as its PROM address, so a step is one load
// from fast.nextAddress and a jump on fast.stepKind; the address is stored back before the steps
// that use it (strobe 0 pushes it, a fetch through read) and taken from the jump.
void AVG::runFast(uint64_t target) {
  if (clock >= target) return;
  if (halt) {
    // Only when the fields have been set by hand: the halt is already up, so the step that
    // follows is the loop's last, as in the reference.
    stepOnce(*this);
    running = false;
    return;
  }
  // Held in a full register, always below 256.
  uint32_t a = static_cast<uint32_t>((((~state >> 4) & 1) << 7) | ((op & 7) << 4) | (state & 0x0F));
  uint64_t clk = clock;
  uint16_t addr = pc;
  auto fetch = [&]() {
    const uint8_t* page = fast.pages[addr >> 8];
    uint8_t d = 0xFF;
    if (page) {
      d = page[addr & 0xFF];
    } else if (read) {
      pc = addr;
      d = read(readUser, addr);
    }
    addr = static_cast<uint16_t>(addr + 1);
    return d;
  };
  do {
    const uint32_t kind = fast.stepKind[a];
    a = fast.nextAddress[a];
    switch (kind) {
      case kLatch0: latch(0, fetch()); break;
      case kLatch0 + 1:
        latch(1, fetch());  // the opcode: the instruction kind in the PROM address changes
        a = (a & 0x8F) | (uint32_t{op} << 4);
        break;
      case kLatch0 + 2: latch(2, fetch()); break;
      case kLatch0 + 3: latch(3, fetch()); break;
      case kStrobe0:
        if (op & 1) {
          stack[sp & 3] = addr;
        } else {
          Normalise(*this);
          if (op & 2) timer &= 0x00FF;
        }
        break;
      case kStrobe0 + 1:
        if (op & 4) {
          sp = static_cast<uint8_t>((op & 2) ? (sp + 15) & 15 : (sp + 1) & 15);
        } else {
          timer = TimerAfter(timer, binScale, op & 2);
          if (op & 2) timer &= 0x00FF;
        }
        break;
      case kStrobe0 + 2:
        if (op & 4) {
          addr = (op & 1) ? static_cast<uint16_t>(dvy * 2) : stack[sp & 3];
        } else {
          strobe2();
        }
        break;
      case kStrobe0 + 3: {
        // Vectors are the common case and never halt.
        if (!(op & 5)) {
          clk += DrawVector(*this, clk);
          break;
        }
        const uint32_t b = strobe3(clk);
        if (halt) {
          // The halt shows at the end of this step's drawing time, unless it was latched
          // before the step already, which can only be so for the first step of this run.
          if (clk != clock || !(state & 0x10)) {
            haltAt = cpuAnchor + (clk + b) / 8;
            haltRun = cpuAnchor + clk / 8 + 1;
          }
          state = static_cast<uint8_t>(0x10 | (a & 0x0F));
          clock = clk + b + 8;
          pc = addr;
          running = false;
          return;
        }
        clk += b;
        break;
      }
      case kIdle: {
        // No action: the idle steps that follow are taken with this one when the last of them
        // starts before the target; otherwise they go one by one up to it.
        const uint32_t more = fast.idleSteps[a];
        if (clk + 8 * more < target) {
          a = fast.idleEnd[a];
          clk += 8 * more;
        }
        break;
      }
      default: __builtin_unreachable();  // fast.stepKind holds no other kind
    }
    clk += 8;
  } while (clk < target);
  state = static_cast<uint8_t>(a & 0x0F);
  clock = clk;
  pc = addr;
}

void AVG::step() {
  stepOnce(*this);
}

void AVG::strobe0() {
  if (op & 1) {
    stack[sp & 3] = pc;
    return;
  }
  // Normalise: double both components while neither would lose its sign, and halve the
  // drawing time to match.
  if (Reference) {
    auto sameTopBits = [](uint16_t v) { return ((v >> 12) & 1) == ((v >> 11) & 1); };
    auto shift = [](uint16_t v) {
      return static_cast<uint16_t>((v & 0x1000) | ((v << 1) & 0x1FFF));
    };
    for (int i = 0; i < 16 && sameTopBits(dvy) && sameTopBits(dvx); i++) {
      dvy = shift(dvy);
      dvx = shift(dvx);
      timerStep();
    }
  } else {
    Normalise(*this);
  }
  if (op & 2) timer &= 0x00FF;
}

uint32_t AVG::strobe3(uint64_t clk) {
  halt = op & 1;
  uint32_t t = 0;
  if (!(op & 1) && !(op & 4)) t = DrawVector(*this, clk);
  if (op & 4) {
    t = 32768u - timer;
    timer = 0;
    xpos = kCentreX;
    ypos = kCentreY;
    add({xpos, ypos, 0, 0, static_cast<uint32_t>((clk + t) / 8)});
  }
  return t;
}

void AVG::flush() {
  if (pts.size() <= kMinDelivered) return;
  Lists++;
  if (Frame) Frame(std::span<const Point>(pts));
  pts.clear();
}

std::vector<Segment>& Segments(std::span<const Point> pts, std::vector<Segment>& dst) {
  constexpr float kUnit = 1.0f / 65536.0f;
  dst.clear();
  for (size_t i = 1; i < pts.size(); i++) {
    const Point& p = pts[i];
    if (p.Intensity == 0) continue;
    const Point& from = pts[i - 1];
    const float x = static_cast<float>(p.Intensity) / 255.0f;
    dst.push_back({static_cast<float>(from.X) * kUnit, static_cast<float>(from.Y) * kUnit,
                   static_cast<float>(p.X) * kUnit, static_cast<float>(p.Y) * kUnit,
                   (p.Color & 4) ? x : 0.0f, (p.Color & 2) ? x : 0.0f, (p.Color & 1) ? x : 0.0f,
                   x});
  }
  return dst;
}

}  // namespace avg
