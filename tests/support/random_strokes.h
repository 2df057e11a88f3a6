// A frame's worth of beam strokes from a fixed pseudo-random sequence: positions anywhere in a
// w x h picture, lines of up to 85 pixels in any direction and colours of 0.3 to 1 per channel,
// the lengths a game screen has. The renderer's benchmark and its pipeline comparison draw the
// same frames, so their figures and pictures stay comparable.
#pragma once

#include <cstdint>
#include <vector>

#include "vecrender/params.h"

namespace testsupport {

inline std::vector<vecrender::Stroke> RandomStrokes(int w, int h, int count,
                                                    uint32_t seed = 12345) {
  std::vector<vecrender::Stroke> s;
  s.reserve(size_t(count > 0 ? count : 0));
  uint32_t x = seed;
  auto next = [&x](float range) {
    x = x * 1664525u + 1013904223u;
    return float(x >> 8) / float(1 << 24) * range;
  };
  for (int i = 0; i < count; i++) {
    const float x0 = next(float(w)), y0 = next(float(h));
    const float dx = next(120) - 60, dy = next(120) - 60;
    s.push_back(
        {x0, y0, x0 + dx, y0 + dy, 0.3f + next(0.7f), 0.3f + next(0.7f), 0.3f + next(0.7f)});
  }
  return s;
}

}  // namespace testsupport
