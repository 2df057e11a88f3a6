// Which parts of the phosphor picture may hold light, kept on the CPU so that the fast pipeline's
// passes skip the dark parts: per square tile, a bound on the largest channel in 16-bit steps.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/image.h"

namespace vecrender::gpu {

class lightMap {
 public:
  // Tile side in pixels: at least the bloom's reach (the blur's 12 quarter-size taps and the two
  // resamplings, 56 pixels), larger on pictures so big that the tiles would be too many to draw
  // as one batch of 16-bit indices.
  int Tile() const { return tile; }

  // A w x h picture, all dark.
  void reset(int w, int h);
  // A box of the picture receives light: its tiles may now be at full brightness.
  void light(float x0, float y0, float x1, float y1);
  // Every channel was scaled by keep and rounded to 16-bit steps: the bounds follow (ties
  // counted as rounded up). A keep of 1 or more leaves
  // only saturation as the bound of a lit tile.
  void decay(float keep);
  bool lit(int tx, int ty) const { return bound[size_t(ty) * cols + tx] > 0; }
  // Lit, or within `grow` tiles of a lit one.
  bool near(int tx, int ty, int grow) const;
  int Cols() const { return cols; }
  int Rows() const { return rows; }

  // Appends rectangles covering the tiles where want(tx, ty) holds, each once, clipped to the
  // picture: positions at (ox, oy) + picture pixel in the target, source positions in picture
  // pixels. Indices as in the beam batch (0, 1, 2), (1, 3, 2). A row's neighbouring tiles make a
  // run, and a run with the same ends in the rows below grows into one taller rectangle:
  // llvmpipe fills the blocks wholly inside a triangle fast and only those its edges cross
  // slowly, so a few large rectangles cost less than many a tile high.
  template <class Want>
  void rects(Want want, double ox, double oy, std::vector<platform::Vertex>& vtx,
             std::vector<uint16_t>& idx) const {
    open.clear();
    for (int ty = 0; ty <= rows; ty++) {
      row.clear();
      for (int tx = 0; ty < rows && tx < cols;) {
        if (!want(tx, ty)) {
          tx++;
          continue;
        }
        const int from = tx;
        while (tx < cols && want(tx, ty)) tx++;
        row.push_back(run{from, tx, ty});
      }
      // An open rectangle whose run this row repeats goes on; the others end above this row.
      for (const run& o : open) {
        bool goesOn = false;
        for (run& r : row) {
          if (r.from == o.from && r.to == o.to) {
            r.top = o.top;
            goesOn = true;
          }
        }
        if (!goesOn) {
          rect(o.from * tile, o.top * tile, std::min(o.to * tile, w), std::min(ty * tile, h), ox,
               oy, vtx, idx);
        }
      }
      std::swap(open, row);
    }
  }

 private:
  static void rect(int x0, int y0, int x1, int y1, double ox, double oy,
                   std::vector<platform::Vertex>& vtx, std::vector<uint16_t>& idx);
  struct run {
    int from, to, top;  // tile columns [from, to), first tile row
  };
  mutable std::vector<run> open, row;  // rects' rectangles still growing, and this row's runs
  int w = 0, h = 0, cols = 0, rows = 0, tile = 64;
  std::vector<uint32_t> bound;  // per tile, row by row
};

}  // namespace vecrender::gpu
