#include "runahead.h"

namespace app {

void saveMachine(const board::Board& b, std::vector<uint8_t>& out, bool sealed) {
  b.SaveState(out, sealed);
}

std::string loadMachine(board::Board& b, std::span<const uint8_t> bytes) {
  return b.LoadState(bytes);
}

std::string runAhead(board::Board& b, int ticks, lookAhead& buffers) {
  if (ticks <= 0) return {};
  // The save flag is the program's, not the machine's: the look's writes must not set it.
  const bool dirty = b.NVDirty;
  saveMachine(b, buffers.state);
  for (int i = 0; i < ticks; i++) {
    b.RunTick();
    buffers.samples.clear();
    b.Sound->TakeSamples(buffers.samples);
  }
  std::string err = loadMachine(b, buffers.state);
  b.NVDirty = dirty;
  return err;
}

}  // namespace app
