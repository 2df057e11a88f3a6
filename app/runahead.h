// Run-ahead: after the real tick, the machine is saved, run N ticks further on the same input
// and loaded back. The lists it delivers on the way reach the Frame hook as usual (the picture
// shown is the last of them, the one the program would draw N ticks later); its sound is dropped
// and its NVRAM writes go with the load. The real timeline is the same with or without it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"

namespace app {

inline constexpr int kRunAheadMax = 3;  // ticks

// The machine's state through Board::SaveState and Board::LoadState. Unsealed (for the rewind
// store, which seals a state only when it is loaded) the CRC is left out.
void saveMachine(const board::Board& b, std::vector<uint8_t>& out, bool sealed = true);
std::string loadMachine(board::Board& b, std::span<const uint8_t> bytes);

// Buffers reused tick after tick.
struct lookAhead {
  std::vector<uint8_t> state;  // the real timeline's state while the look runs
  std::vector<float> samples;  // the look's sound, dropped
  lookAhead() { samples.reserve(2048); }
};

// Runs the look of ticks ticks (0: nothing) from the machine as it is and puts it back. Returns
// the loader's message should the machine refuse its own state ("" otherwise).
std::string runAhead(board::Board& b, int ticks, lookAhead& buffers);

}  // namespace app
