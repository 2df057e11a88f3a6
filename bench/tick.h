// One front-end tick of the whole machine, as the program runs it: 25200 cycles, then the
// tick's samples taken into storage that is reused.
#pragma once

#include <vector>

#include "board/board.h"

namespace bench {

inline void tick(board::Board& b, std::vector<float>& samples) {
  b.RunCycles(board::kTickCycles);
  samples.clear();
  b.Sound->TakeSamples(samples);
}

}  // namespace bench
