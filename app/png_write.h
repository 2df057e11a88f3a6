// Writes a picture read back from a GPU image (16-bit RGBA, top row first) as an 8-bit RGB PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

bool writePNG(const std::string& path, int width, int height, const std::vector<uint16_t>& rgba16);

}  // namespace app
