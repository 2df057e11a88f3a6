#include "vecrender/gpu/lightmap.h"

#include <algorithm>
#include <cmath>

namespace vecrender::gpu {

void lightMap::reset(int nw, int nh) {
  w = nw, h = nh;
  tile = 64;
  while (((w + tile - 1) / tile) * ((h + tile - 1) / tile) > 8192) tile *= 2;
  cols = (w + tile - 1) / tile;
  rows = (h + tile - 1) / tile;
  bound.assign(size_t(cols) * size_t(rows), 0);
  // A row has at most one run per two tiles, so rects never grows these.
  open.reserve(size_t(cols) / 2 + 1);
  row.reserve(size_t(cols) / 2 + 1);
}

void lightMap::light(float x0, float y0, float x1, float y1) {
  if (cols == 0) return;
  const auto tileOf = [this](float v, int n) {
    return std::clamp(int(std::floor(v / float(tile))), 0, n - 1);
  };
  // A box wholly outside the picture lights nothing; one partly outside lights its edge tiles.
  if (x1 < 0 || y1 < 0 || x0 >= float(w) || y0 >= float(h)) return;
  const int tx0 = tileOf(x0, cols), tx1 = tileOf(x1, cols);
  const int ty0 = tileOf(y0, rows), ty1 = tileOf(y1, rows);
  for (int ty = ty0; ty <= ty1; ty++) {
    std::fill(bound.begin() + ptrdiff_t(ty) * cols + tx0,
              bound.begin() + ptrdiff_t(ty) * cols + tx1 + 1, 65535u);
  }
}

void lightMap::decay(float keep) {
  if (!(keep < 1.0f)) {
    // Light that grows is bounded only by saturation.
    for (uint32_t& b : bound) b = b > 0 ? 65535u : 0u;
    return;
  }
  const double k = std::max(double(keep), 0.0);
  for (uint32_t& b : bound) {
    if (b == 0) continue;
    // Rounded to nearest, ties up, with room for the single-precision product's error.
    const double most = double(b) * k * (1 + 1e-6) + 0.5;
    b = std::min<uint32_t>(b, uint32_t(std::floor(most)));
  }
}

bool lightMap::near(int tx, int ty, int grow) const {
  for (int y = std::max(0, ty - grow); y <= std::min(rows - 1, ty + grow); y++) {
    for (int x = std::max(0, tx - grow); x <= std::min(cols - 1, tx + grow); x++) {
      if (lit(x, y)) return true;
    }
  }
  return false;
}

void lightMap::rect(int x0, int y0, int x1, int y1, double ox, double oy,
                    std::vector<platform::Vertex>& vtx, std::vector<uint16_t>& idx) {
  const auto base = uint16_t(vtx.size());
  const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; i++) {
    vtx.push_back(platform::Vertex{float(ox + xs[i]), float(oy + ys[i]), float(xs[i]), float(ys[i]),
                                   1, 1, 1, 1, 0, 0, 0, 0});
  }
  for (uint16_t k : {0, 1, 2, 1, 3, 2}) idx.push_back(uint16_t(base + k));
}

}  // namespace vecrender::gpu
