#include "runahead.h"

namespace app {

namespace {
// Until the board can write its state these say so instead of failing to build.
template <class B>
void saveOf(const B& b, std::vector<uint8_t>& out) {
  if constexpr (requires { b.SaveState(out); }) {
    b.SaveState(out);
  } else {
    out.clear();
  }
}
template <class B>
std::string loadOf(B& b, std::span<const uint8_t> bytes) {
  if constexpr (requires { b.LoadState(bytes); }) {
    return b.LoadState(bytes);
  } else {
    return "MACHINE STATES NOT BUILT IN";
  }
}
}  // namespace

void saveMachine(const board::Board& b, std::vector<uint8_t>& out) {
  saveOf(b, out);
}

std::string loadMachine(board::Board& b, std::span<const uint8_t> bytes) {
  return loadOf(b, bytes);
}

std::string runAhead(board::Board& b, int ticks, lookAhead& buffers) {
  if (ticks <= 0) return {};
  // The save flag is the program's, not the machine's: the look's writes must not set it.
  const bool dirty = b.NVDirty;
  saveMachine(b, buffers.state);
  if (buffers.state.empty()) return "MACHINE STATES NOT BUILT IN";
  for (int i = 0; i < ticks; i++) {
    b.RunCycles(board::kTickCycles);
    buffers.samples.clear();
    b.Snd->TakeSamples(buffers.samples);
  }
  std::string err = loadMachine(b, buffers.state);
  b.NVDirty = dirty;
  return err;
}

}  // namespace app
