// 6532 RIOT (RAM-I/O-timer) as the sound board wires it: 128 bytes of RAM, ports A and B with
// direction registers, the PA7 edge detector and the interval timer. The chip has no clock of its
// own here: every timer access passes the current cycle count and the timer catches up from its
// stamps.
#pragma once

#include <array>
#include <cstdint>

#include "timing/cycle.h"

namespace riot {

using timing::Cycle;

struct RIOT {
  // Pin callbacks. They run on every port access, so they are plain function pointers; all four
  // receive User. A null input callback reads as all pins high; a null output callback is skipped.
  using InFn = uint8_t (*)(void* user);
  using OutFn = void (*)(void* user, uint8_t pins);

  std::array<uint8_t, 128> RAM{};  // 0x00-0x7F: static RAM
  uint8_t paOut = 0;               // ORA: port A output register
  uint8_t paDDR = 0;               // DDRA: 1 = pin is an output
  uint8_t pbOut = 0;               // ORB: port B output register
  uint8_t pbDDR = 0;               // DDRB
  uint8_t pa7 = 1;                 // last level seen on PA7
  uint8_t pa7Dir = 0;              // 1: a rising PA7 sets the edge flag, 0: a falling one does
  InFn PAIn = nullptr;             // port A pin levels driven from outside
  InFn PBIn = nullptr;             // port B pin levels driven from outside
  OutFn PAOut = nullptr;           // told the port A pin levels after ORA/DDRA writes
  OutFn PBOut = nullptr;           // told the port B pin levels after ORB/DDRB writes
  void* User = nullptr;            // passed to the four callbacks
  bool ieTimer = false;            // timer interrupt enable
  bool irqTimerF = false;          // timer interrupt flag
  bool ieEdge = false;             // PA7 interrupt enable
  bool irqEdgeF = false;           // PA7 interrupt flag
  unsigned shift = 10;             // prescale as a shift: 0, 3, 6 or 10 (/1, /8, /64, /1024)
  bool spinning = false;           // past zero: counting one per cycle
  Cycle target = 262144;           // next zero crossing: the time-out, or the next wrap if spinning
  Cycle timeout = 0;               // cycle of the last time-out

  // The chip's registers, RAM and timer; the pin callbacks belong to the board.
  template <class Archive>
  void Serialize(Archive& s) {
    s(RAM), s(paOut), s(paDDR), s(pbOut), s(pbDDR), s(pa7), s(pa7Dir);
    s(ieTimer), s(irqTimerF), s(ieEdge), s(irqEdgeF), s(shift), s(spinning), s(target), s(timeout);
    s.Check(pa7 < 2 && pa7Dir < 2 && (shift == 0 || shift == 3 || shift == 6 || shift == 10));
    s.Check(target > 0);  // a crossing is set at least one cycle after the count that sets it
  }

  // Power-on state: the timer reads 255 at cycle 0 and times out at 256 x 1024.
  RIOT() = default;

  uint8_t ReadIO(uint8_t reg, Cycle now);
  void WriteIO(uint8_t reg, uint8_t value, Cycle now);
  void EdgeDetect();
  void Reset();

  // Interrupt output level, sampled by the board before every instruction.
  bool IRQ(Cycle now) {
    CatchUp(now);
    return (ieTimer && irqTimerF) || (ieEdge && irqEdgeF);
  }

  // The timer is kept as the count of its next crossing, so the state stands for every count
  // before it.
  Cycle Stamp() const { return target - 1; }
  // Brings the timer up to now. The first crossing of target is the time-out; after it the
  // counter wraps every 256 cycles without raising the flag again.
  void CatchUp(Cycle now) {
    if (now <= Stamp()) return;
    if (!spinning) {
      timeout = target;
      irqTimerF = true;
      spinning = true;
      target += 256;
      if (now < target) return;
    }
    // Every further wrap only moves target on: take them all at once.
    target += ((now - target) / 256 + 1) * 256;
  }
  // The time-out, which raises the interrupt flag; past it the wraps change nothing that is
  // not read.
  Cycle NextEvent() const { return spinning ? timing::kNever : target; }

  uint8_t getTimer(Cycle now) const;
  void timerStart(uint8_t value, uint8_t reg, Cycle now);
  uint8_t paValue() const;
  void updatePA() const;
  void updatePB() const;
};

}  // namespace riot
