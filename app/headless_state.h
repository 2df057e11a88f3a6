// Machine states as files for the headless runner: --load-state before the first tick,
// --save-state after the last.
#pragma once

#include <string>

#include "board/board.h"

namespace app {

// Loads the state in the file at path into the board. "" on success; otherwise the line to
// print (the file name and the loader's message), and the board is as it was.
std::string loadStateFile(board::Board& b, const std::string& path);

// Writes the board's state to path, through a temporary file beside it and a rename, so that
// an existing file is either replaced whole or left as it was. "" on success, else the error.
std::string saveStateFile(const board::Board& b, const std::string& path);

}  // namespace app
