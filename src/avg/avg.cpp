#include "avg/avg.h"

#include <algorithm>
#include <bit>

namespace avg {

AVG::AVG(std::span<const uint8_t, 256> statePROM, Mem memRead, void* memUser)
    : read(memRead), readUser(memUser), xpos(kCentreX), ypos(kCentreY), syncHalt(true) {
  std::copy(statePROM.begin(), statePROM.end(), prom.begin());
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

void AVG::Go(uint64_t now) {
  if (running) Run(now);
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

// One state-machine step; Run's loop takes it without a call.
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
      const uint8_t* page = g.Reference ? nullptr : g.pages[g.pc >> 8];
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
      b = g.strobe3();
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

// The same steps as stepOnce, with the state, the clock and the address kept in registers over
// the loop: the byte stores of the fetches and latches would otherwise make the compiler reload
// every field after each of them. They are stored back before the steps that use them.
void AVG::runFast(uint64_t target) {
  uint8_t st = state;
  uint64_t clk = clock;
  uint16_t addr = pc;
  const uint8_t* const table = prom.data();
  while (clk < target) {
    const uint8_t address =
        static_cast<uint8_t>((((~st >> 4) & 1) << 7) | ((op & 7) << 4) | (st & 0x0F));
    st = static_cast<uint8_t>((table[address] & 0x0F) | (st & 0x10));
    uint32_t b = 0;
    if (st & 0x08) {
      const uint8_t action = st & 7;
      if (action < 4) {
        const uint8_t* page = pages[addr >> 8];
        uint8_t d = 0xFF;
        if (page) {
          d = page[addr & 0xFF];
        } else if (read) {
          pc = addr;
          d = read(readUser, addr);
        }
        latch(action, d);
        addr = static_cast<uint16_t>(addr + 1);
      } else if (action == 4) {
        pc = addr;
        strobe0();
      } else if (action == 5) {
        strobe1();
      } else if (action == 6) {
        pc = addr;
        strobe2();
        addr = pc;
      } else {
        b = strobe3();
      }
    }
    if (halt && !(st & 0x10)) {
      haltAt = cpuAnchor + (clk + b) / 8;
      haltRun = cpuAnchor + clk / 8 + 1;
    }
    st = static_cast<uint8_t>((halt << 4) | (st & 0x0F));
    clk += b + 8;
    if (halt) {
      running = false;
      break;
    }
  }
  state = st;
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
    // The doubling goes on as long as the bits from bit 11 down repeat the sign (bit 12); below
    // bit 0 zeros come in, which repeat a clear sign for ever and a set one never.
    auto repeats = [](uint16_t v) {
      const bool negative = (v & 0x1000) != 0;
      const uint32_t x = (negative ? ~uint32_t{v} : uint32_t{v}) & 0x0FFF;
      if (x == 0) return negative ? 12 : 16;
      return std::countl_zero(x) - 20;  // 11 minus the highest bit that differs
    };
    const int n = std::min({16, repeats(dvy), repeats(dvx)});
    dvy = static_cast<uint16_t>((dvy & 0x1000) | ((uint32_t{dvy} << n) & 0x0FFF));
    dvx = static_cast<uint16_t>((dvx & 0x1000) | ((uint32_t{dvx} << n) & 0x0FFF));
    for (int i = 0; i < n; i++) timerStep();
  }
  if (op & 2) timer &= 0x00FF;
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

}  // namespace

uint32_t AVG::strobe3() {
  halt = op & 1;
  uint32_t t = 0;
  const bool vector = !(op & 1) && !(op & 4);
  if (vector) {
    t = (op & 2) ? 256u - (timer & 0xFF) : 32768u - timer;
    timer = 0;
    const uint32_t f = 255u - scale;
    const int32_t dx = Component(dvx);
    const int32_t dy = Component(dvy);
    xpos = Wrap(int64_t{static_cast<uint32_t>(xpos)} + static_cast<uint32_t>(Movement(dx, t, f)));
    ypos = Wrap(int64_t{static_cast<uint32_t>(ypos)} - static_cast<uint32_t>(Movement(dy, t, f)));
    const float level = static_cast<float>(intens) * kIntensityTable[intLatch & 0x0F] + 0.5f;
    const int intensity = std::min(255, static_cast<int>(level));
    add({xpos, ypos, static_cast<uint8_t>(color & 7), static_cast<uint8_t>(intensity)});
  }
  if (op & 4) {
    t = 32768u - timer;
    timer = 0;
    xpos = kCentreX;
    ypos = kCentreY;
    add({xpos, ypos, 0, 0});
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
