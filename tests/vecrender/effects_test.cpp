// The tube's effects against golden pictures: one scene drawn off-screen with each effect on
// (and with none, and with all as the ARCADE TUBE look has them), compared with pictures made
// once on this renderer and looked at by eye (tests/vecrender/golden), within a stated bound;
// and each effect checked for what it is meant to do. DRAVONEK_WRITE_GOLDEN=1 writes the
// pictures anew into the source tree instead of comparing.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gl_fixture.h"
#include "vecrender/gpu/gpu.h"

namespace {

using platform::Image;
using vecrender::Params;
using vecrender::Stroke;
namespace gpu = vecrender::gpu;

constexpr int kW = 480, kH = 360;
// The bound: no channel more than 3/255 off and a mean difference under 0.5/255, for a GL other
// than the one the pictures were made on (rounding and filtering differ a little).
constexpr int kMaxOff = 3;
constexpr double kMeanOff = 0.5;

// Bright and dim lines, a cluster of dwell dots, a green frame and the same short line at the
// centre and near a corner.
std::vector<Stroke> scene() {
  std::vector<Stroke> s = {
      {40, 80, 440, 80, 1, 1, 1},             // bright
      {40, 150, 440, 150, 0.3f, 0.3f, 0.3f},  // dim
      {60, 250, 160, 250, 0.2f, 0.8f, 0.2f},
      {160, 250, 160, 320, 0.2f, 0.8f, 0.2f},
      {160, 320, 60, 320, 0.2f, 0.8f, 0.2f},
      {60, 320, 60, 250, 0.2f, 0.8f, 0.2f},
      {230, 200, 250, 200, 0.8f, 0.8f, 1},  // centre
      {446, 340, 466, 340, 0.8f, 0.8f, 1},  // corner
  };
  for (int i = 0; i < 5; i++) {
    const float x = 330 + 9.0f * float(i), y = 260 + 6.0f * float(i % 2);
    s.push_back({x, y, x, y, 1, 0.6f, 0.2f});
  }
  return s;
}

struct Case {
  const char* name;
  double defocus, halo, glass, bloom;
};
const Case kCases[] = {
    {"plain", 0, 0, 0, 0.75}, {"defocus", 1, 0, 0, 0.75}, {"halo", 0, 1, 0, 0.75},
    {"glass", 0, 0, 1, 0.75}, {"arcade", 1, 1, 1, 0.9},   {"halo_no_bloom", 0, 1, 1, 0},
};

class TubeEffects : public testgl::GLTest {
 protected:
  // The scene twice, a list period apart, as 16-bit RGBA.
  std::vector<uint16_t> draw(const Case& c, gpu::Pipeline use = gpu::Pipeline::Fast) {
    Params p = vecrender::Defaults();
    p.Defocus = c.defocus, p.Halo = c.halo, p.Glass = c.glass, p.Bloom = c.bloom;
    auto made = gpu::New(p);
    EXPECT_TRUE(made.gpu) << made.error;
    std::vector<uint16_t> px;
    if (!made.gpu) return px;
    made.gpu->Use = use;
    auto dst = Image::New(kW, kH);
    const auto strokes = scene();
    for (int i = 0; i < 2; i++) made.gpu->DrawFrame(*dst, 0, 0, kW, kH, strokes, 1.0 / 60);
    dst->ReadPixels(px);
    return px;
  }
  static double at(const std::vector<uint16_t>& px, int x, int y, int ch = 1) {
    return px[(size_t(y) * kW + x) * 4 + ch] / 65535.0;
  }
};

std::vector<uint8_t> toRGB8(const std::vector<uint16_t>& px) {
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  for (size_t i = 0; i < size_t(kW) * kH; i++) {
    for (int c = 0; c < 3; c++)
      out[i * 3 + c] = uint8_t((uint32_t(px[i * 4 + c]) * 255 + 32767) / 65535);
  }
  return out;
}

std::string goldenPath(const char* name) {
  return std::string(DRAVONEK_GOLDEN) + "/" + name + ".png";
}

bool writePNG(const std::string& path, const std::vector<uint8_t>& rgb) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = kW, img.height = kH, img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> readPNG(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (img.width != kW || img.height != kH ||
      !png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    return {};
  }
  return rgb;
}

TEST_F(TubeEffects, MatchTheGoldenPictures) {
  const bool write = std::getenv("DRAVONEK_WRITE_GOLDEN") != nullptr;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto got = toRGB8(draw(c));
    ASSERT_FALSE(got.empty());
    if (write) {
      EXPECT_TRUE(writePNG(goldenPath(c.name), got));
      continue;
    }
    const auto want = readPNG(goldenPath(c.name));
    ASSERT_EQ(want.size(), got.size()) << goldenPath(c.name) << " missing or of another size";
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < got.size(); i++) {
      const int d = std::abs(int(got[i]) - int(want[i]));
      worst = std::max(worst, d);
      sum += d;
    }
    EXPECT_LE(worst, kMaxOff);
    EXPECT_LT(sum / double(got.size()), kMeanOff);
  }
  // Every effect changes the picture.
  const auto plain = toRGB8(draw(kCases[0]));
  for (const Case& c : kCases) {
    if (std::string(c.name) != "plain") {
      EXPECT_NE(toRGB8(draw(c)), plain) << c.name;
    }
  }
}

// The rows about a horizontal line at column x that are above half the line's peak (green).
int halfWidth(const std::vector<uint16_t>& px, int x, int y) {
  double peak = 0;
  for (int dy = -30; dy <= 30; dy++)
    peak = std::max(peak, double(px[(size_t(y + dy) * kW + x) * 4 + 1]));
  int n = 0;
  for (int dy = -30; dy <= 30; dy++) n += px[(size_t(y + dy) * kW + x) * 4 + 1] > peak * 0.5;
  return n;
}

TEST_F(TubeEffects, DefocusWidensTheBrightLinesMost) {
  const auto plain = draw(kCases[0]), defocus = draw(kCases[1]);
  const int brightPlain = halfWidth(plain, 240, 80), brightWide = halfWidth(defocus, 240, 80);
  const int dimPlain = halfWidth(plain, 240, 150), dimWide = halfWidth(defocus, 240, 150);
  EXPECT_GE(brightWide, brightPlain + 2) << brightPlain << " -> " << brightWide;
  EXPECT_LT(dimWide - dimPlain, brightWide - brightPlain);
}

TEST_F(TubeEffects, HaloLightsTheDarkAroundBrightParts) {
  const auto plain = draw(kCases[0]), halo = draw(kCases[2]);
  // 35 pixels below the bright line and 35 above the dim one: out of the bloom's reach.
  EXPECT_LT(at(plain, 240, 115), 0.02);
  EXPECT_GT(at(halo, 240, 115), at(plain, 240, 115) + 0.02);
  // Faint: the lines themselves keep their brightness within a few percent.
  EXPECT_NEAR(at(halo, 240, 80), at(plain, 240, 80), 0.05);
  // Without the bloom the halo still comes.
  const auto noBloom = draw(kCases[5]);
  EXPECT_GT(at(noBloom, 240, 115), 0.02);
}

TEST_F(TubeEffects, GlassReflectsEvenlyAndDarkensTheCorners) {
  const auto plain = draw(kCases[0]), glass = draw(kCases[3]);
  // Far from every stroke the face is no longer black, and about as bright at both places.
  const double a = at(glass, 300, 200), b = at(glass, 120, 200);
  EXPECT_LT(at(plain, 300, 200), 0.002);
  EXPECT_GT(a, 0.01);
  EXPECT_NEAR(a, b, 0.2 * a);
  // The same line at a corner comes out darker than at the centre; without glass, as bright.
  auto ratio = [](const std::vector<uint16_t>& px) { return at(px, 456, 340) / at(px, 240, 200); };
  EXPECT_NEAR(ratio(plain), 1, 0.03);
  EXPECT_LT(ratio(glass), 0.85);
}

// The reference pipeline draws the effects too, the same within the golden pictures' bound (its
// quarter-size images have no border, so the halo's edges round a little differently).
TEST_F(TubeEffects, BothPipelinesAgree) {
  for (const Case& c : kCases) {
    const auto fast = toRGB8(draw(c)), ref = toRGB8(draw(c, gpu::Pipeline::Reference));
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < fast.size(); i++) {
      const int d = std::abs(int(fast[i]) - int(ref[i]));
      worst = std::max(worst, d), sum += d;
    }
    EXPECT_LE(worst, kMaxOff) << c.name;
    EXPECT_LT(sum / double(fast.size()), kMeanOff) << c.name;
  }
}

}  // namespace
