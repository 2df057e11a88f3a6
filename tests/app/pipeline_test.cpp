// The fast beam pipeline against the reference one on the test cartridge's picture and on the
// renderer benchmark's strokes, after several frames (so with decayed trails). Bound: the mean
// difference under 0.5/255 and no channel more than 2/255 off, except at the faint edge of the
// bloom. There the tone curve is at its steepest: one 16-bit step of bloom energy above black is
// 3.2/255 of output, and a blur that sums in another order puts some of those steps on the other
// side of a rounding. Such a pixel may be up to 4/255 off when the reference's value is itself
// at most 4/255, and they are fewer than one in a thousand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/roms.h"
#include "board/board.h"
#include "game.h"
#include "platform/image.h"
#include "support/random_strokes.h"
#include "vecrender/gpu/gpu.h"

namespace {

using vecrender::Stroke;
using vecrender::gpu::Pipeline;

struct Difference {
  double most = 0, mean = 0;  // in 1/255 steps, over the RGB channels
  double mostAboveFaint = 0;  // the same where the reference is above 4/255
  int64_t faintOff = 0;       // channels more than 2/255 off at or below 4/255
  int64_t channels = 0;
  int64_t lit = 0;  // pixels the reference draws above black
};

void ExpectWithinBound(const Difference& d) {
  EXPECT_LE(d.most, 4.0);
  EXPECT_LE(d.mostAboveFaint, 2.0);
  EXPECT_LT(d.faintOff * 1000, d.channels) << d.faintOff << " faint channels off";
  EXPECT_LT(d.mean, 0.5);
}

// Draws the frames through a renderer using `use` and returns the destination's pixels (and the
// phosphor's, into `phosphor` if given).
std::vector<uint16_t> Render(Pipeline use, const vecrender::Params& p, int w, int h,
                             const std::vector<std::vector<Stroke>>& frames,
                             std::vector<uint16_t>* phosphor = nullptr) {
  auto made = vecrender::gpu::New(p);
  EXPECT_TRUE(made.gpu) << made.error;
  if (!made.gpu) return {};
  made.gpu->Use = use;
  auto dst = platform::Image::New(w + 8, h + 6);
  dst->Fill(0, 0, 1, 1);
  for (const auto& f : frames) made.gpu->Draw(*dst, 3, 2, w, h, f, true);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  if (phosphor) made.gpu->ReadPhosphor(*phosphor);
  return px;
}

Difference Compare(const std::vector<uint16_t>& ref, const std::vector<uint16_t>& fast) {
  Difference d;
  EXPECT_EQ(ref.size(), fast.size());
  double sum = 0;
  int64_t n = 0;
  for (size_t i = 0; i + 3 < std::min(ref.size(), fast.size()); i += 4) {
    bool lit = false;
    for (int c = 0; c < 3; c++) {
      const double e = std::abs(double(ref[i + c]) - double(fast[i + c])) * 255.0 / 65535.0;
      d.most = std::max(d.most, e);
      const bool faint = double(ref[i + c]) * 255.0 / 65535.0 <= 4.0;
      if (!faint) d.mostAboveFaint = std::max(d.mostAboveFaint, e);
      if (faint && e > 2.0) d.faintOff++;
      sum += e;
      n++;
      lit = lit || (ref[i + c] > 0 && ref[i + 2] != 65535);
    }
    d.lit += lit;
    EXPECT_EQ(ref[i + 3], fast[i + 3]) << "alpha at pixel " << i / 4;
  }
  d.mean = n ? sum / double(n) : 0;
  d.channels = n;
  return d;
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = platform::OffscreenContext::Create();
    ASSERT_TRUE(r.context) << r.error;
    ctx = std::move(r.context);
  }
  std::unique_ptr<platform::OffscreenContext> ctx;
};

TEST_F(PipelineTest, BenchmarkStrokesMatchTheReference) {
  struct Case {
    const char* look;
    double bloom, persistence;
    int w, h, count;
  };
  // The benchmark's frame, with and without bloom, and a picture whose sizes are not multiples of
  // four or of the tiles, with long trails.
  const Case cases[] = {{"standard", 0.75, 0.18, 1440, 1080, 2000},
                        {"no bloom", 0, 0.18, 1440, 1080, 2000},
                        {"no bloom no trails", 0, 0, 1440, 1080, 2000},
                        {"bloom no trails", 0.75, 0, 1440, 1080, 2000},
                        {"odd size, long trails", 0.75, 0.54, 1021, 767, 600}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.look);
    vecrender::Params p = vecrender::Defaults();
    p.Bloom = k.bloom;
    p.Persistence = k.persistence;
    std::vector<std::vector<Stroke>> frames;
    for (uint32_t f = 0; f < 4; f++)
      frames.push_back(testsupport::RandomStrokes(k.w, k.h, k.count, 12345 + f));
    const Difference d = Compare(Render(Pipeline::Reference, p, k.w, k.h, frames),
                                 Render(Pipeline::Fast, p, k.w, k.h, frames));
    ExpectWithinBound(d);
    EXPECT_GT(d.lit, int64_t(k.w) * k.h / 4) << "the picture is mostly lit";
  }
}

// Without bloom the fast pipeline's phosphor is the reference's to the bit: a dot moving over 30
// frames leaves the same trail, with trails that die out (0.18) and ones whose last step sticks.
// The picture composed from it differs only by the fast tone curve's own error, under 4e-5 of
// the value: at most three 16-bit steps, where one phosphor step at the faint end of a trail is
// hundreds.
TEST_F(PipelineTest, TrailsWithoutBloomAreIdentical) {
  for (double keep : {0.18, 0.54}) {
    vecrender::Params p = vecrender::Defaults();
    p.Bloom = 0;
    p.Persistence = keep;
    std::vector<std::vector<Stroke>> frames;
    for (int f = 0; f < 30; f++) {
      const float x = 20.0f + 23.0f * float(f);
      frames.push_back({{x, 200, x, 200, 1, 0.8f, 0.6f}, {x, 100, x + 40, 130, 0.5f, 1, 1}});
    }
    std::vector<uint16_t> refPhosphor, fastPhosphor;
    const auto ref = Render(Pipeline::Reference, p, 720, 540, frames, &refPhosphor);
    const auto fast = Render(Pipeline::Fast, p, 720, 540, frames, &fastPhosphor);
    ASSERT_EQ(refPhosphor.size(), size_t(720) * 540 * 4);
    EXPECT_TRUE(refPhosphor == fastPhosphor) << keep;
    ASSERT_EQ(ref.size(), fast.size());
    int most = 0;
    int64_t lit = 0;
    for (size_t i = 0; i < ref.size(); i++) {
      most = std::max(most, std::abs(int(ref[i]) - int(fast[i])));
      lit += i % 4 != 3 && ref[i] > 0;
    }
    EXPECT_LE(most, 3) << keep;
    EXPECT_GT(lit, 1000) << "the trail is drawn";
  }
}

// The cartridge's own lists after two seconds, eight of them for the trails, at a window size.
TEST_F(PipelineTest, CartridgePictureMatchesTheReference) {
  auto loaded = assets::Load({DRAVONEK_CARTRIDGE});
  ASSERT_TRUE(loaded.roms);
  auto b = board::New(*loaded.roms);
  std::vector<std::vector<avg::Point>> lists;
  b->AVG->Frame = [&lists](std::span<const avg::Point> pts) {
    lists.emplace_back(pts.begin(), pts.end());
  };
  b->Reset();
  for (int t = 0; t < 120; t++) b->RunCycles(board::kTickCycles);
  ASSERT_GE(lists.size(), 8u);
  const int W = 1280, H = 960;
  const app::picRect r = app::gameRect(W, H);
  std::vector<std::vector<Stroke>> frames;
  std::vector<avg::Segment> segs;
  for (size_t i = lists.size() - 8; i < lists.size(); i++) {
    avg::Segments(lists[i], segs);
    frames.emplace_back();
    app::listStrokes(segs, r, frames.back());
  }
  for (bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "CLEAN LINES" : "VECTOR MONITOR");
    const vecrender::Params p = clean ? app::cleanSettings(app::defaultSettings()).Params()
                                      : app::defaultSettings().Params();
    const Difference d = Compare(Render(Pipeline::Reference, p, r.vw, r.vh, frames),
                                 Render(Pipeline::Fast, p, r.vw, r.vh, frames));
    ExpectWithinBound(d);
    EXPECT_GT(d.lit, 2000) << "the cartridge draws a picture";
  }
}

}  // namespace
