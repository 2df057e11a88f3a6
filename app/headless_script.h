// The headless runner's input script: lines "TICK NAME VALUE" that set an input from a tick on,
// in tick order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace app {

struct InputEvent {
  uint64_t Tick = 0;
  int Input = 0;  // index into inputNames
  int Value = 0;  // 0/1 for switches, 0-255 for the yoke
};

inline constexpr const char* inputNames[] = {"coin1", "coin2",    "service", "tilt",
                                             "test",  "fire1",    "fire2",   "fire3",
                                             "fire4", "diagstep", "yokex",   "yokey"};

struct InputScript {
  std::vector<InputEvent> Events;  // in file order, which is tick order (equal ticks allowed)
  std::string Error;               // set when a line is bad: names the line
};

InputScript parseInputScript(std::string_view text);

// Sets one input on the board's input record.
void applyInput(board::Inputs& in, const InputEvent& e);

}  // namespace app
