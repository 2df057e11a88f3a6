/*
 * Implements reset, NMI edge latching and the Step form that runs through the Bus pointer.
 */
#include "m6809/cpu.h"

namespace m6809 {

void CPU::Reset() {
  DP = 0;
  CC = cc::F | cc::I;
  PC = rd16(*Bus, kVectorReset);
  Waiting = false;
  cwai = false;
}

void CPU::SetNMI(bool level) {
  if (level && !NMI && nmiArmed) nmiPending = true;
  NMI = level;
}

int CPU::Step() {
  return Step(*Bus);
}

}  // namespace m6809
