#include "riot/riot.h"

namespace riot {

uint8_t RIOT::paValue() const {
  uint8_t pins = PAIn ? PAIn(User) : 0xFF;
  return uint8_t((pins & ~paDDR) | (paOut & paDDR));
}

// Output pins show the register, input pins float high.
void RIOT::updatePA() const {
  if (PAOut) PAOut(User, uint8_t((paOut & paDDR) | ~paDDR));
}

void RIOT::updatePB() const {
  if (PBOut) PBOut(User, uint8_t((pbOut & pbDDR) | ~pbDDR));
}

void RIOT::EdgeDetect() {
  uint8_t level = paValue() >> 7;
  if (level != pa7 && level == pa7Dir) irqEdgeF = true;
  pa7 = level;
}

// Called after CatchUp(now), so target > now. Until the time-out the count is the prescaled
// distance to it; after it the counter steps once per cycle.
uint8_t RIOT::getTimer(Cycle now) const {
  Cycle d = target > now ? target - now : 1;
  unsigned s = spinning ? 0 : shift;
  return uint8_t((d - 1) >> s);
}

void RIOT::timerStart(uint8_t value, uint8_t reg, Cycle now) {
  static constexpr unsigned kShift[4] = {0, 3, 6, 10};
  CatchUp(now);
  shift = kShift[reg & 3];
  spinning = false;
  target = now + (uint64_t(value) << shift) + 1;
  irqTimerF = false;
  ieTimer = (reg & 0x08) != 0;
}

uint8_t RIOT::ReadIO(uint8_t reg, Cycle now) {
  if (!(reg & 0x04)) {
    switch (reg & 3) {
      case 0: return paValue();
      case 1: return paDDR;
      case 2: {
        uint8_t pins = PBIn ? PBIn(User) : 0xFF;
        return uint8_t((pins & ~pbDDR) | (pbOut & pbDDR));
      }
      default: return pbDDR;
    }
  }
  CatchUp(now);
  if (reg & 0x01) {
    uint8_t flags = uint8_t((irqTimerF ? 0x80 : 0) | (irqEdgeF ? 0x40 : 0));
    irqEdgeF = false;
    return flags;
  }
  uint8_t value = getTimer(now);
  // Reading the timer after the time-out cycle acknowledges it and drops back to the
  // prescaled rate, counting on from the value just read.
  if (timeout < now) {
    irqTimerF = false;
    if (spinning) {
      spinning = false;
      target = now + (uint64_t(value) << shift) + 1;
    }
  }
  ieTimer = (reg & 0x08) != 0;
  return value;
}

void RIOT::WriteIO(uint8_t reg, uint8_t value, Cycle now) {
  if (!(reg & 0x04)) {
    switch (reg & 3) {
      case 0:
        paOut = value;
        updatePA();
        EdgeDetect();
        break;
      case 1:
        paDDR = value;
        updatePA();
        EdgeDetect();
        break;
      case 2:
        pbOut = value;
        updatePB();
        break;
      default:
        pbDDR = value;
        updatePB();
        break;
    }
    return;
  }
  if (reg & 0x10) {
    timerStart(value, reg, now);
  } else {
    // Edge control takes effect for the next change of PA7; it does not look at the pin now.
    pa7Dir = reg & 0x01;
    ieEdge = (reg & 0x02) != 0;
  }
}

void RIOT::Reset() {
  paOut = paDDR = pbOut = pbDDR = 0;
  ieTimer = ieEdge = irqEdgeF = false;
  pa7Dir = 0;
  updatePA();
  updatePB();
  EdgeDetect();
}

}  // namespace riot
