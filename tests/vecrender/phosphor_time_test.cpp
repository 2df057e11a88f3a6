// The phosphor by time: displayed frames at simulated refresh rates, each decaying the picture by
// its own time, with display lists arriving at 60 a second or not at all. The picture is read
// back and its tone curve undone, so that the phosphor's light itself is compared.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gl_fixture.h"
#include "vecrender/gpu/gpu.h"

namespace {

using platform::Image;
using vecrender::Params;
using vecrender::Stroke;
namespace gpu = vecrender::gpu;

constexpr int kW = 320, kH = 120;

class PhosphorTime : public testgl::GLTest {
 protected:
  // The look without bloom (so that a dot's centre holds only its own light) and with a longer
  // persistence than the default, so that several steps of a trail are well above the noise.
  static Params look() {
    Params p = vecrender::Defaults();
    p.Bloom = 0;
    p.Persistence = 0.5;
    p.Gain = 0.6;
    p.DotGain = 0.3;
    return p;
  }
  std::unique_ptr<gpu::GPU> make(gpu::Pipeline use) {
    auto made = gpu::New(look());
    EXPECT_TRUE(made.gpu) << made.error;
    if (made.gpu) made.gpu->Use = use;
    return std::move(made.gpu);
  }
  // The phosphor's light at a pixel: the tone curve undone on the green channel.
  static double light(const std::vector<uint16_t>& px, int x, int y) {
    const double v = px[(size_t(y) * kW + x) * 4 + 1] / 65535.0;
    return -std::log(1 - std::pow(v, 2.2)) / look().Exposure;
  }
};

// A dot at x of the test picture's middle row.
std::vector<Stroke> dot(float x) {
  return {Stroke{x, kH / 2.0f, x, kH / 2.0f, 0, 1, 0}};
}

TEST(KeepFor, PersistencePerListPeriod) {
  EXPECT_FLOAT_EQ(gpu::KeepFor(0.18, 1.0 / 60), 0.18f);
  EXPECT_FLOAT_EQ(gpu::KeepFor(0.18, 2.0 / 60), 0.18f * 0.18f);
  EXPECT_FLOAT_EQ(gpu::KeepFor(0.5, 1.0 / 120), float(std::sqrt(0.5)));
  EXPECT_EQ(gpu::KeepFor(0.5, 0), 1.0f) << "no time, no decay";
  EXPECT_EQ(gpu::KeepFor(0, 1.0 / 240), 0.0f) << "no persistence keeps nothing";
  EXPECT_EQ(gpu::KeepFor(0, 0), 0.0f) << "not even at once: the picture is drawn afresh";
  EXPECT_EQ(gpu::KeepFor(1, 1), 1.0f);
}

// At 60 Hz with a list every frame the picture is the per-list one, exactly.
TEST_F(PhosphorTime, SixtyHertzIsThePerListPicture) {
  for (gpu::Pipeline use : {gpu::Pipeline::Reference, gpu::Pipeline::Fast}) {
    auto perList = make(use), byTime = make(use);
    ASSERT_TRUE(perList && byTime);
    perList->P = byTime->P = vecrender::Defaults();
    auto a = Image::New(kW, kH), b = Image::New(kW, kH);
    for (int k = 0; k < 6; k++) {
      const auto strokes = dot(40.0f + 30.0f * float(k));
      perList->Draw(*a, 0, 0, kW, kH, strokes, true);
      byTime->DrawFrame(*b, 0, 0, kW, kH, strokes, 1.0 / 60);
    }
    std::vector<uint16_t> pa, pb;
    a->ReadPixels(pa);
    b->ReadPixels(pb);
    EXPECT_TRUE(pa == pb) << (use == gpu::Pipeline::Fast ? "fast" : "reference");
  }
}

// A dot moving one step per list, lists at 60 a second, shown at each rate: each list is added
// at the first displayed frame at or after its arrival, and from then on decays by the real time
// to the moment of looking, 1/3 s (a frame time at every rate). So every step of the trail has
// the light of its age in milliseconds, to within the one frame it may have waited to be shown.
TEST_F(PhosphorTime, MovingDotTrailHasTheSameLengthInTimeAtEveryRate) {
  const double P = look().Persistence;
  const int kLists = 20;  // lists 0-20, at k / 60 s
  for (gpu::Pipeline use : {gpu::Pipeline::Reference, gpu::Pipeline::Fast}) {
    auto g = make(use);
    ASSERT_TRUE(g);
    auto dst = Image::New(kW, kH);
    for (int rate : {60, 75, 120, 144, 240}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz" + (use == gpu::Pipeline::Fast ? " fast" : ""));
      // Ten seconds without a frame leave the phosphor black: each rate starts from nothing.
      g->DrawFrame(*dst, 0, 0, kW, kH, {}, 10);
      const int frames = rate / 3;
      std::vector<double> shownAt(kLists + 1, -1);
      int next = 0;  // the next list to arrive
      for (int j = 0; j <= frames; j++) {
        // The newest list that has arrived by this frame (integer times: k / 60 <= j / rate).
        int newest = -1;
        while (next <= kLists && next * rate <= j * 60) newest = next++;
        std::vector<Stroke> strokes;
        if (newest >= 0) {
          strokes = dot(12.0f + 14.0f * float(newest));
          shownAt[newest] = double(j) / rate;
        }
        g->DrawFrame(*dst, 0, 0, kW, kH, strokes, j == 0 ? 1.0 / 60 : 1.0 / rate);
      }
      std::vector<uint16_t> px;
      dst->ReadPixels(px);
      const double head = light(px, 12 + 14 * kLists, kH / 2);
      ASSERT_GT(head, 0.05);
      for (int age = 1; age <= 5; age++) {
        const int k = kLists - age;
        if (shownAt[k] < 0) continue;  // two lists in one frame: only the newest is drawn
        const double seconds = 1.0 / 3 - shownAt[k];
        const double want = std::pow(P, seconds * 60);
        const double got = light(px, 12 + 14 * k, kH / 2) / head;
        EXPECT_NEAR(got / want, 1, 0.04) << "age " << age << " lists";
        // Its age in time is the 60 Hz one to within one frame of this display.
        EXPECT_LE(std::abs(seconds - age / 60.0), 1.0 / rate + 1e-9);
      }
    }
  }
}

// No list arrives after the first: the picture keeps fading by the time that passes, at every
// display rate the same per millisecond.
TEST_F(PhosphorTime, LateListsKeepFading) {
  const double P = look().Persistence;
  for (gpu::Pipeline use : {gpu::Pipeline::Reference, gpu::Pipeline::Fast}) {
    auto g = make(use);
    ASSERT_TRUE(g);
    auto dst = Image::New(kW, kH);
    for (int rate : {60, 75, 120, 144, 240}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz" + (use == gpu::Pipeline::Fast ? " fast" : ""));
      // Ten seconds without a frame leave the phosphor black: each rate starts from nothing.
      g->DrawFrame(*dst, 0, 0, kW, kH, {}, 10);
      std::vector<uint16_t> px;
      g->DrawFrame(*dst, 0, 0, kW, kH, dot(160), 1.0 / 60);
      dst->ReadPixels(px);
      const double first = light(px, 160, kH / 2);
      ASSERT_GT(first, 0.05);
      for (int j = 1; double(j) / rate <= 0.07; j++) {
        g->DrawFrame(*dst, 0, 0, kW, kH, {}, 1.0 / rate);
        dst->ReadPixels(px);
        const double want = std::pow(P, double(j) / rate * 60);
        EXPECT_NEAR(light(px, 160, kH / 2) / first / want, 1, 0.04) << "frame " << j;
      }
      // Nothing but the time: a frame of no time composes the same picture again.
      std::vector<uint16_t> again;
      g->DrawFrame(*dst, 0, 0, kW, kH, {}, 0);
      dst->ReadPixels(again);
      EXPECT_TRUE(again == px);
    }
  }
}

}  // namespace
