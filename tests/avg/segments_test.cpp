#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "avg/avg.h"

namespace avg {
namespace {

TEST(IntensityTable, MatchesTheResistorWeights) {
  const std::array<float, 16> expected = {0.0f,        0.0f,        0.14545454f, 0.14545454f,
                                          0.28484848f, 0.28484848f, 0.43030301f, 0.43030301f,
                                          0.56969696f, 0.56969696f, 0.71515149f, 0.71515149f,
                                          0.85454547f, 0.85454547f, 1.0f,        1.0f};
  for (int i = 0; i < 16; i++) EXPECT_EQ(kIntensityTable[i], expected[i]) << i;
}

TEST(Segments, JoinsConsecutivePointsAndSkipsBlankOnes) {
  const std::vector<Point> pts = {
      {0x00010000, 0x00020000, 7, 200},  // point 0 only ever starts a segment
      {0x00018000, 0x00020000, 4, 255},  // red
      {0x00030000, 0x00040000, 0, 0},    // a move: no segment, but the next starts here
      {0x00030000, 0x00050000, 3, 51},   // green and blue
      {-0x00008000, 0x7FFF0000, 1, 0},   // blank again
      {0x007D0000, 0x008C0000, 2, 102},  // green, from the blank point
  };
  std::vector<Segment> dst;
  const std::vector<Segment>& out = Segments(pts, dst);
  EXPECT_EQ(&out, &dst);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (Segment{1.0f, 2.0f, 1.5f, 2.0f, 1.0f, 0.0f, 0.0f, 1.0f}));
  const float fifth = 51.0f / 255.0f;
  EXPECT_EQ(out[1], (Segment{3.0f, 4.0f, 3.0f, 5.0f, 0.0f, fifth, fifth, fifth}));
  const float twoFifths = 102.0f / 255.0f;
  EXPECT_EQ(out[2], (Segment{-0.5f, 32767.0f, 125.0f, 140.0f, 0.0f, twoFifths, 0.0f, twoFifths}));
}

TEST(Segments, ConvertsLargeCoordinatesInSinglePrecision) {
  // 0x7FFFFFFF is not representable as a float: it rounds to 2^31 before the scaling.
  const std::vector<Point> pts = {{0x7FFFFFFF, INT32_MIN, 0, 0}, {0x00000001, 0, 1, 255}};
  std::vector<Segment> dst;
  Segments(pts, dst);
  ASSERT_EQ(dst.size(), 1u);
  EXPECT_EQ(dst[0].X0, 32768.0f);
  EXPECT_EQ(dst[0].Y0, -32768.0f);
  EXPECT_EQ(dst[0].X1, 1.0f / 65536.0f);
  EXPECT_EQ(dst[0].B, 1.0f);
}

TEST(Segments, ListsWithoutVisibleSegmentsGiveNothing) {
  std::vector<Segment> dst(5);  // previous contents are discarded
  EXPECT_TRUE(Segments(std::vector<Point>{}, dst).empty());
  dst.resize(5);
  EXPECT_TRUE(Segments(std::vector<Point>{{1, 2, 7, 255}}, dst).empty());
  dst.resize(5);
  const std::vector<Point> blank = {{1, 2, 7, 0}, {3, 4, 7, 0}, {5, 6, 7, 0}};
  EXPECT_TRUE(Segments(blank, dst).empty());
}

TEST(Segments, ReusesTheDestinationsStorage) {
  std::vector<Segment> dst;
  dst.reserve(16);
  const Segment* storage = dst.data();
  const std::vector<Point> pts = {{0, 0, 7, 255}, {65536, 0, 7, 255}, {65536, 65536, 7, 255}};
  Segments(pts, dst);
  ASSERT_EQ(dst.size(), 2u);
  EXPECT_EQ(dst.data(), storage);
  Segments(pts, dst);  // written from the start again, not appended
  EXPECT_EQ(dst.size(), 2u);
  EXPECT_EQ(dst[1].Y1, 1.0f);
}

}  // namespace
}  // namespace avg
