#pragma once

// The operator switch screen of this machine: what the main board's two switch banks mean (10D
// read as DSW0, 10EF read as DSW1) and the screen that shows them over the board's registers.

#include <cstdint>
#include <functional>

#include "dipui/screen.h"
#include "dipui/switches.h"

namespace app {

// What each switch of the two banks means, with the factory bytes DSW0 = 0x98, DSW1 = 0x02.
extern const dipui::Spec switchTable;

// The switch screen over the board's switch registers: bank 0 is dsw0, bank 1 is dsw1, and RESET
// calls reset, which restarts the whole machine so the program reads the switches again. The
// registers and the callback must outlive the screen.
dipui::Screen switchScreen(uint8_t& dsw0, uint8_t& dsw1, std::function<void()> reset);

}  // namespace app
