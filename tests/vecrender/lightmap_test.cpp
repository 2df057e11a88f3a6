// The fast pipeline's map of lit tiles: where light lands, how long it takes to decay to black in
// 16-bit steps, and the rectangles drawn over runs of tiles.
#include "vecrender/gpu/lightmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vecrender::gpu::lightMap;

// Full brightness, 65535 steps, kept at 0.18 and rounded each time: 11796, 2123, 382, 69, 12, 2,
// then 0.36 rounds to 0. At 0.54 one step keeps 0.54, which rounds back to one step for ever.
TEST(LightMap, DecayReachesBlackWhenRoundingDoes) {
  struct Case {
    float keep;
    int litFor;  // decays after which the tile still counts as lit; -1: for ever
  };
  const Case cases[] = {{0.18f, 6}, {0.0f, 0}, {0.54f, -1}, {1.0f, -1}, {1.5f, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keep);
    lightMap m;
    m.reset(200, 100);
    m.light(10, 10, 20, 20);
    ASSERT_TRUE(m.lit(0, 0));
    for (int n = 1; n <= 40; n++) {
      m.decay(k.keep);
      const bool expectLit = k.litFor < 0 || n <= k.litFor;
      ASSERT_EQ(m.lit(0, 0), expectLit) << "after " << n << " decays";
    }
  }
}

TEST(LightMap, BoxesLightTheTilesTheyTouch) {
  lightMap m;
  m.reset(300, 130);  // 5 x 3 tiles of 64, the last ones cut short
  ASSERT_EQ(m.Cols(), 5);
  ASSERT_EQ(m.Rows(), 3);
  m.light(60, 62, 70, 66);      // across the corner of four tiles
  m.light(-50, 120, -10, 125);  // wholly left of the picture: nothing
  m.light(290, 125, 400, 200);  // partly outside: the last column, rows 1 and 2
  const bool want[3][5] = {{true, true, false, false, false},
                           {true, true, false, false, true},
                           {false, false, false, false, true}};
  for (int ty = 0; ty < 3; ty++) {
    for (int tx = 0; tx < 5; tx++) EXPECT_EQ(m.lit(tx, ty), want[ty][tx]) << tx << "," << ty;
  }
  EXPECT_FALSE(m.near(2, 2, 0));
  EXPECT_TRUE(m.near(2, 2, 1));
  EXPECT_FALSE(m.near(2, 0, 0));
  EXPECT_TRUE(m.near(2, 0, 1));
}

// A row's neighbouring tiles become one rectangle, cut at the picture's edge, moved by the offset
// in the target and not in the source.
TEST(LightMap, RectanglesCoverRunsOfTiles) {
  lightMap m;
  m.reset(300, 130);
  m.light(0, 0, 100, 10);     // tiles 0 and 1 of row 0
  m.light(200, 70, 299, 80);  // tiles 3 and 4 of row 1
  std::vector<platform::Vertex> vtx;
  std::vector<uint16_t> idx;
  m.rects([&m](int tx, int ty) { return m.lit(tx, ty); }, 5, 7, vtx, idx);
  ASSERT_EQ(vtx.size(), 8u);
  ASSERT_EQ(idx.size(), 12u);
  EXPECT_EQ(vtx[0].DstX, 5);
  EXPECT_EQ(vtx[0].DstY, 7);
  EXPECT_EQ(vtx[3].SrcX, 128);
  EXPECT_EQ(vtx[3].SrcY, 64);
  EXPECT_EQ(vtx[4].SrcX, 192);
  EXPECT_EQ(vtx[4].SrcY, 64);
  EXPECT_EQ(vtx[7].SrcX, 300) << "cut at the picture's right edge";
  EXPECT_EQ(vtx[7].DstX, 305);
  EXPECT_EQ(vtx[7].SrcY, 128);
  const uint16_t second[6] = {4, 5, 6, 5, 7, 6};
  for (int i = 0; i < 6; i++) EXPECT_EQ(idx[6 + i], second[i]);
}

// Runs with the same ends in neighbouring rows make one rectangle; whatever the pattern, every
// wanted tile is covered once and no other.
TEST(LightMap, RectanglesGrowDownAndCoverEachTileOnce) {
  lightMap m;
  m.reset(1000, 700);  // 16 x 11 tiles, the last column and row cut
  std::vector<platform::Vertex> vtx;
  std::vector<uint16_t> idx;
  m.rects([](int, int) { return true; }, 0, 0, vtx, idx);
  ASSERT_EQ(vtx.size(), 4u) << "everything: one rectangle";
  EXPECT_EQ(vtx[3].SrcX, 1000);
  EXPECT_EQ(vtx[3].SrcY, 700);

  uint32_t x = 99;
  for (int pattern = 0; pattern < 20; pattern++) {
    std::vector<bool> want(size_t(m.Cols()) * m.Rows());
    for (size_t i = 0; i < want.size(); i++) {
      x = x * 1664525u + 1013904223u;
      // Runs of columns that repeat over rows, broken now and then.
      want[i] = ((i % size_t(m.Cols())) / 3 + pattern) % 2 == 0 || (x >> 28) == 0;
    }
    auto wanted = [&](int tx, int ty) { return bool(want[size_t(ty) * m.Cols() + tx]); };
    vtx.clear();
    idx.clear();
    m.rects(wanted, 0, 0, vtx, idx);
    std::vector<int> cover(want.size(), 0);
    for (size_t r = 0; r < vtx.size(); r += 4) {
      for (int ty = int(vtx[r].SrcY) / 64; ty * 64 < int(vtx[r + 3].SrcY); ty++) {
        for (int tx = int(vtx[r].SrcX) / 64; tx * 64 < int(vtx[r + 3].SrcX); tx++) {
          cover[size_t(ty) * m.Cols() + tx]++;
        }
      }
    }
    size_t rowRuns = 0;
    for (int ty = 0; ty < m.Rows(); ty++) {
      for (int tx = 0; tx < m.Cols(); tx++) {
        EXPECT_EQ(cover[size_t(ty) * m.Cols() + tx], wanted(tx, ty) ? 1 : 0) << tx << "," << ty;
        rowRuns += wanted(tx, ty) && (tx == 0 || !wanted(tx - 1, ty));
      }
    }
    EXPECT_LT(vtx.size() / 4, rowRuns) << "some runs grew down";
  }
}

// A picture so large that 64-pixel tiles would pass 8192 uses larger ones.
TEST(LightMap, HugePicturesUseLargerTiles) {
  lightMap m;
  m.reset(16384, 16384);
  EXPECT_LE(m.Cols() * m.Rows(), 8192);
  EXPECT_GT(m.Tile(), 64);
  m.reset(1440, 1080);
  EXPECT_EQ(m.Tile(), 64);
}

}  // namespace
