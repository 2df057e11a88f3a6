// Renders display lists through the beam renderer off-screen and writes the picture as a PNG,
// for the headless runner.
#pragma once

#include <string>
#include <vector>

#include "avg/avg.h"

namespace app {

// Draws the lists in order as successive new frames into a W x H screen image (the 4:3 picture
// centred in it, as the window shows it) and writes the last frame to path. Returns an error
// text, empty on success.
std::string renderPNG(const std::vector<std::vector<avg::Point>>& lists, int width, int height,
                      const std::string& path);

}  // namespace app
