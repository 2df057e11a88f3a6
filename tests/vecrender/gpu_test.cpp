// The beam renderer on an off-screen context, read back and compared with a CPU model of the
// monitor's look: Gaussian beams with dwell dots, length dimming, phosphor decay, bloom at half and
// quarter size, and the tone curve. Tolerances follow from the 16-bit images.
#include "vecrender/gpu/gpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/gl_fixture.h"

namespace {

using platform::Image;
using vecrender::Params;
using vecrender::Stroke;
namespace gpu = vecrender::gpu;

// ---- CPU model ----

// Premultiplied RGBA energy per pixel, top row first.
struct Picture {
  int w = 0, h = 0;
  std::vector<double> px;
  Picture() = default;
  Picture(int w, int h) : w(w), h(h), px(size_t(w) * h * 4, 0.0) {}
  double& at(int x, int y, int c) { return px[(size_t(y) * w + x) * 4 + c]; }
  double at(int x, int y, int c) const { return px[(size_t(y) * w + x) * 4 + c]; }
};

struct Corner {
  float x, y, along, across;
};

// Accumulates one quadrilateral's beam (corners in the order P0+n, P1+n, P0-n, P1-n) into pic.
// Pixel centres that lie on an edge depend on the rasteriser's tie rule; the tests place their
// lines so that none does, and count any that do.
void Beam(Picture& pic, const Corner (&c)[4], float r, float g, float b, float invTwoSigma2,
          int& ambiguous) {
  const Corner* poly[4] = {&c[0], &c[1], &c[3], &c[2]};
  double minX = 1e30, maxX = -1e30, minY = 1e30, maxY = -1e30;
  for (const Corner* k : poly) {
    minX = std::min(minX, double(k->x)), maxX = std::max(maxX, double(k->x));
    minY = std::min(minY, double(k->y)), maxY = std::max(maxY, double(k->y));
  }
  // along/across are affine over the quad: take the map through corners 0, 1, 2.
  const double e1x = c[1].x - c[0].x, e1y = c[1].y - c[0].y;
  const double e2x = c[2].x - c[0].x, e2y = c[2].y - c[0].y;
  const double det = e1x * e2y - e1y * e2x;
  for (int y = std::max(0, int(std::floor(minY)) - 1); y <= std::min(pic.h - 1, int(maxY) + 1);
       y++) {
    for (int x = std::max(0, int(std::floor(minX)) - 1); x <= std::min(pic.w - 1, int(maxX) + 1);
         x++) {
      const double px = x + 0.5, py = y + 0.5;
      int pos = 0, neg = 0;
      bool edge = false;
      for (int i = 0; i < 4; i++) {
        const Corner& a = *poly[i];
        const Corner& b2 = *poly[(i + 1) % 4];
        const double ex = b2.x - a.x, ey = b2.y - a.y;
        const double cr = ex * (py - a.y) - ey * (px - a.x);
        const double len = std::hypot(ex, ey);
        if (std::fabs(cr) < 1e-3 * len) edge = true;
        (cr > 0 ? pos : neg)++;
      }
      if (pos != 4 && neg != 4) continue;
      if (edge) ambiguous++;
      const double qx = px - c[0].x, qy = py - c[0].y;
      const double l1 = (qx * e2y - qy * e2x) / det, l2 = (e1x * qy - e1y * qx) / det;
      const double al =
          c[0].along + l1 * (c[1].along - c[0].along) + l2 * (c[2].along - c[0].along);
      const double ac =
          c[0].across + l1 * (c[1].across - c[0].across) + l2 * (c[2].across - c[0].across);
      const double v = std::exp(-(al * al + ac * ac) * double(invTwoSigma2));
      pic.at(x, y, 0) += r * v;
      pic.at(x, y, 1) += g * v;
      pic.at(x, y, 2) += b * v;
      pic.at(x, y, 3) += v;
    }
  }
}

// The strokes of one frame as beams, in single precision where the look is defined so.
void Strokes(Picture& pic, std::span<const Stroke> strokes, const Params& p, int& ambiguous) {
  const double hs = double(pic.h) / 1080.0;
  const double sigma = std::max(p.BeamWidth * hs, 0.5);
  const float A = float(3.2 * sigma);
  const float inv = float(1.0 / (2.0 * sigma * sigma));
  const float D = 1.2f * A;
  auto dotAt = [&](float cx, float cy, float r, float g, float b) {
    const Corner c[4] = {{cx - D, cy - D, -D, -D},
                         {cx + D, cy - D, D, -D},
                         {cx - D, cy + D, -D, D},
                         {cx + D, cy + D, D, D}};
    Beam(pic, c, r, g, b, inv, ambiguous);
  };
  for (const Stroke& s : strokes) {
    const float dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
    const float L = float(std::sqrt(double(dx) * dx + double(dy) * dy));
    double dim = 1;
    if (p.SpeedDim > 0 && L > 4 * hs) dim = std::pow(4 * hs / L, p.SpeedDim / 2);
    const float f = float(dim) * float(p.Gain / 4);
    if (L >= 0.5f) {
      const float nx = -dy / L * A, ny = dx / L * A;
      const Corner c[4] = {{s.X0 + nx, s.Y0 + ny, 0, A},
                           {s.X1 + nx, s.Y1 + ny, 0, A},
                           {s.X0 - nx, s.Y0 - ny, 0, -A},
                           {s.X1 - nx, s.Y1 - ny, 0, -A}};
      Beam(pic, c, s.R * f, s.G * f, s.B * f, inv, ambiguous);
      const float g = float(p.DotGain / 8) + f;
      dotAt(s.X0, s.Y0, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
      dotAt(s.X1, s.Y1, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
    } else {
      const float g = float(p.DotGain * 0.4) + f;
      dotAt(s.X0, s.Y0, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
    }
  }
  for (double& v : pic.px) v = std::min(v, 1.0);
}

// Bilinear sample at (u, v) in pixels (texel centres at +0.5), edges repeated.
double Sample(const Picture& p, double u, double v, int c) {
  const double tx = u - 0.5, ty = v - 0.5;
  const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
  const double fx = tx - x0, fy = ty - y0;
  auto at = [&](int x, int y) {
    return p.at(std::clamp(x, 0, p.w - 1), std::clamp(y, 0, p.h - 1), c);
  };
  return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
         fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

Picture Resample(const Picture& src, int w, int h) {
  Picture out(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      for (int c = 0; c < 4; c++) {
        out.at(x, y, c) =
            Sample(src, (x + 0.5) * src.w / double(w), (y + 0.5) * src.h / double(h), c);
      }
    }
  }
  return out;
}

Picture Blur(const Picture& src, int dx, int dy, float sigma) {
  Picture out(src.w, src.h);
  double wsum = 0;
  double wt[25];
  for (int i = -12; i <= 12; i++) wsum += wt[i + 12] = std::exp(-(i * i) / (2.0 * sigma * sigma));
  for (int y = 0; y < src.h; y++) {
    for (int x = 0; x < src.w; x++) {
      for (int i = -12; i <= 12; i++) {
        const int sx = x + dx * i, sy = y + dy * i;
        if (sx < 0 || sy < 0 || sx >= src.w || sy >= src.h) continue;
        for (int c = 0; c < 4; c++) out.at(x, y, c) += wt[i + 12] * src.at(sx, sy, c);
      }
      for (int c = 0; c < 4; c++) out.at(x, y, c) /= wsum;
    }
  }
  return out;
}

// The enlarged bloom picture made from the phosphor picture.
Picture BloomOf(const Picture& phos, const Params& p) {
  const int w = phos.w, h = phos.h;
  Picture half = Resample(phos, (w + 1) / 2, (h + 1) / 2);
  Picture small = Resample(half, (w + 3) / 4, (h + 3) / 4);
  const float sigma = float(p.BloomRadius * (h / 1080.0) / 4);
  small = Blur(Blur(small, 1, 0, sigma), 0, 1, sigma);
  return Resample(small, w, h);
}

void Compose(const double* phos, const double* bloom, const Params& p, double out[3]) {
  double c[3];
  for (int i = 0; i < 3; i++) {
    c[i] = phos[i] / 0.25 + (bloom ? bloom[i] / 0.25 * float(p.Bloom) : 0.0);
  }
  const double hot = std::max({c[0], c[1], c[2]});
  if (hot > 1.5) {
    for (double& v : c) v += (hot - 1.5) * 0.18;
  }
  for (int i = 0; i < 3; i++) {
    out[i] = std::pow(1 - std::exp(-c[i] * float(p.Exposure)), 1 / 2.2);
  }
}

struct Model {
  Picture phos;
  Picture bloom;  // empty when bloom is off
  Params p;
};

// Compares the picture at (ox, oy) of dst with the model. The model's energies are widened by a few
// 16-bit steps before the tone curve, whose slope near black is steep.
void ExpectPicture(const Image& dst, int ox, int oy, const Model& m) {
  std::vector<uint16_t> px;
  dst.ReadPixels(px);
  const int dw = dst.Width(), dh = dst.Height();
  int bad = 0;
  for (int y = 0; y < dh; y++) {
    for (int x = 0; x < dw; x++) {
      const uint16_t* got = &px[(size_t(y) * dw + x) * 4];
      const int mx = x - ox, my = y - oy;
      if (mx < 0 || my < 0 || mx >= m.phos.w || my >= m.phos.h) {
        if (got[3] != 0 && bad++ < 5)
          ADD_FAILURE() << "drawn outside the picture at " << x << "," << y;
        continue;
      }
      double lo[4], hi[4], blo[4], bhi[4];
      for (int c = 0; c < 4; c++) {
        const double v = m.phos.at(mx, my, c);
        const double e = 4.0 / 65535 + 2e-4 * v;
        lo[c] = std::max(0.0, v - e), hi[c] = std::min(1.0, v + e);
        if (!m.bloom.px.empty()) {
          const double b = m.bloom.at(mx, my, c);
          const double eb = 4.0 / 65535 + 1e-3 * b;
          blo[c] = std::max(0.0, b - eb), bhi[c] = b + eb;
        }
      }
      const bool withBloom = !m.bloom.px.empty();
      double outLo[3], outHi[3];
      Compose(lo, withBloom ? blo : nullptr, m.p, outLo);
      Compose(hi, withBloom ? bhi : nullptr, m.p, outHi);
      for (int c = 0; c < 3; c++) {
        const double g = got[c] / 65535.0;
        if ((g < outLo[c] - 3e-4 || g > outHi[c] + 3e-4) && bad++ < 5) {
          ADD_FAILURE() << "pixel " << mx << "," << my << " channel " << c << ": got " << g
                        << ", want " << outLo[c] << " .. " << outHi[c];
        }
      }
      if (got[3] != 65535 && bad++ < 5) ADD_FAILURE() << "alpha not 1 at " << mx << "," << my;
    }
  }
  EXPECT_EQ(bad, 0) << "pixels differing from the model";
}

Model MakeModel(int w, int h, std::span<const Stroke> strokes, const Params& p) {
  Model m{Picture(w, h), {}, p};
  int ambiguous = 0;
  Strokes(m.phos, strokes, p, ambiguous);
  EXPECT_EQ(ambiguous, 0) << "a test line puts a pixel centre on a beam edge";
  if (p.Bloom > 0) m.bloom = BloomOf(m.phos, p);
  return m;
}

double Out(const Image& dst, int x, int y, int c) {
  std::vector<uint16_t> px;
  dst.ReadPixels(px);
  return px[(size_t(y) * dst.Width() + x) * 4 + c] / 65535.0;
}

// ---- tests ----

// Every case runs through both pipelines: the model holds for the reference, and for the fast
// one within the same tolerances.
class BeamTest : public testgl::GLTest, public testing::WithParamInterface<gpu::Pipeline> {
 protected:
  std::unique_ptr<gpu::GPU> Renderer(const Params& p) {
    auto r = gpu::New(p);
    EXPECT_NE(r.gpu, nullptr) << r.error;
    if (r.gpu) r.gpu->Use = GetParam();
    return std::move(r.gpu);
  }
  // A quarter of 1080 lines keeps the picture small; a wide beam keeps it above the clamp.
  static Params Look() {
    Params p = vecrender::Defaults();
    p.BeamWidth = 6;  // sigma 1.5 pixels at 270 lines
    p.Bloom = 0;
    return p;
  }
  static constexpr int W = 360, H = 270;
};

TEST_P(BeamTest, DefaultsAreTheStandardLook) {
  const Params p = vecrender::Defaults();
  EXPECT_EQ(p.BeamWidth, 1.1);
  EXPECT_EQ(p.Gain, 1.7);
  EXPECT_EQ(p.DotGain, 0.8);
  EXPECT_EQ(p.SpeedDim, 0.35);
  EXPECT_EQ(p.Persistence, 0.18);
  EXPECT_EQ(p.Bloom, 0.75);
  EXPECT_EQ(p.BloomRadius, 7);
  EXPECT_EQ(p.Exposure, 1.4);
}

// A horizontal line through pixel centres: its cross-section is the Gaussian, symmetric about the
// centre row, and the dwell dots make the ends brighter than the middle.
TEST_P(BeamTest, GaussianProfileAndBrighterDwellDots) {
  const Params p = Look();
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  auto dst = Image::New(W + 10, H + 8);
  const Stroke s[] = {{50, 100.5f, 150, 100.5f, 1, 0.5f, 0.25f}};
  g->Draw(*dst, 5, 3, W, H, s, true);
  ExpectPicture(*dst, 5, 3, MakeModel(W, H, s, p));

  const int cx = 5 + 100, cy = 3 + 100;
  for (int d = 1; d <= 4; d++) {
    EXPECT_NEAR(Out(*dst, cx, cy - d, 0), Out(*dst, cx, cy + d, 0), 1e-4) << d;
    EXPECT_LT(Out(*dst, cx, cy + d, 0), Out(*dst, cx, cy + d - 1, 0)) << d;
  }
  EXPECT_GT(Out(*dst, 5 + 50, cy, 0), Out(*dst, cx, cy, 0) + 0.05);
  EXPECT_GT(Out(*dst, 5 + 149, cy, 0), Out(*dst, cx, cy, 0) + 0.05);
}

// A line longer than 4 x h / 1080 pixels is dimmed by (4 x h / 1080 / L)^(SpeedDim / 2).
TEST_P(BeamTest, LongLinesDimUnlessSpeedDimIsZero) {
  for (double speedDim : {0.35, 0.0}) {
    Params p = Look();
    p.SpeedDim = speedDim;
    auto g = Renderer(p);
    ASSERT_NE(g, nullptr);
    auto dst = Image::New(W, H);
    const Stroke s[] = {{40, 50.5f, 60, 50.5f, 0.6f, 0.6f, 0.6f},
                        {40, 150.5f, 320, 150.5f, 0.6f, 0.6f, 0.6f}};
    g->Draw(*dst, 0, 0, W, H, s, true);
    ExpectPicture(*dst, 0, 0, MakeModel(W, H, s, p));
    const double shortMid = Out(*dst, 50, 50, 1), longMid = Out(*dst, 180, 150, 1);
    if (speedDim == 0) {
      EXPECT_NEAR(shortMid, longMid, 1e-4);
    } else {
      EXPECT_LT(longMid, shortMid - 0.05);
    }
  }
}

// At 270 lines the default beam (1.1 x 270 / 1080 = 0.275 pixels) is held at 0.5 pixels: one row
// off the centre keeps exp(-2) of the energy instead of almost none.
TEST_P(BeamTest, SigmaIsClampedAtSmallHeights) {
  Params p = Look();
  p.BeamWidth = 1.1;
  p.SpeedDim = 0;
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  auto dst = Image::New(W, H);
  const Stroke s[] = {{60, 100.5f, 200, 100.5f, 0.2f, 0.2f, 0.2f}};
  g->Draw(*dst, 0, 0, W, H, s, true);
  ExpectPicture(*dst, 0, 0, MakeModel(W, H, s, p));
  // Centre energy 0.2 x 1.7 / 4 = 0.085; one row off 0.085 x exp(-2).
  double expect[3];
  const double off[4] = {0.085 * std::exp(-2.0), 0, 0, 0};
  Compose(off, nullptr, p, expect);
  EXPECT_NEAR(Out(*dst, 130, 101, 0), expect[0], 2e-3);
  EXPECT_EQ(Out(*dst, 130, 102, 0), 0) << "two rows off is outside the beam's quadrilateral";
}

// Each new frame keeps Persistence of the earlier energy and adds its own strokes.
TEST_P(BeamTest, PersistenceAcrossTwoFrames) {
  for (double keep : {0.0, 0.18}) {
    Params p = Look();
    p.Persistence = keep;
    auto g = Renderer(p);
    ASSERT_NE(g, nullptr);
    auto dst = Image::New(W, H);
    const Stroke first[] = {{40, 60.5f, 200, 60.5f, 1, 1, 1}, {100, 200.5f, 100, 200.5f, 1, 0, 0}};
    const Stroke second[] = {{60, 130.5f, 300, 130.5f, 0, 1, 0.5f}};
    g->Draw(*dst, 0, 0, W, H, first, true);
    g->Draw(*dst, 0, 0, W, H, second, true);
    Model m = MakeModel(W, H, first, p);
    for (double& v : m.phos.px) v *= float(keep);
    int ambiguous = 0;
    Strokes(m.phos, second, p, ambiguous);
    ExpectPicture(*dst, 0, 0, m);
    if (keep == 0) {
      EXPECT_EQ(Out(*dst, 120, 60, 0), 0) << "the first frame is gone";
    }
  }
}

// Without a new frame the strokes are ignored and the last picture, bloom included, comes again.
TEST_P(BeamTest, WithoutNewFrameTheSamePictureIsComposedAgain) {
  Params p = vecrender::Defaults();
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  auto dst = Image::New(W, H);
  const Stroke s[] = {{40, 60.5f, 200, 160.5f, 1, 1, 1}, {10, 10, 300, 250, 0.3f, 0.9f, 0.2f}};
  g->Draw(*dst, 0, 0, W, H, s, true);
  std::vector<uint16_t> first, again;
  dst->ReadPixels(first);
  dst->Clear();
  const Stroke other[] = {{0, 0, 360, 270, 1, 1, 1}};
  g->Draw(*dst, 0, 0, W, H, other, false);
  g->Draw(*dst, 0, 0, W, H, other, false);
  dst->ReadPixels(again);
  EXPECT_TRUE(first == again);
}

TEST_P(BeamTest, AResizeDiscardsTheTrace) {
  Params p = Look();
  p.Persistence = 1;
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  const Stroke s[] = {{40, 60.5f, 200, 60.5f, 1, 1, 1}};
  auto dst = Image::New(W + 4, H);
  g->Draw(*dst, 0, 0, W, H, s, true);
  EXPECT_GT(Out(*dst, 100, 60, 0), 0.5);
  const Stroke none[1] = {};
  for (auto [w, newFrame] : {std::pair{W + 4, false}, {W + 4, true}, {W, true}}) {
    dst->Clear();
    g->Draw(*dst, 0, 0, w, H, std::span(none, 0), newFrame);
    ExpectPicture(*dst, 0, 0, Model{Picture(w, H), {}, p});
  }
}

// The bloom is the phosphor picture halved, quartered, blurred both ways and enlarged again; with
// Bloom 0 it is skipped and adds nothing, while the tone curve still applies. Sizes divisible by 4
// sample exactly between texels; odd ones check the rounding of the reduced sizes, and a wide blur
// reaches all 25 taps.
TEST_P(BeamTest, BloomAddsTheBlurredPictureAndZeroAddsNothing) {
  struct Case {
    int w, h;
    double bloom, radius;
  };
  const Case cases[] = {{256, 192, 0, 40}, {256, 192, 0.75, 40}, {253, 189, 0.75, 200}};
  for (const Case& k : cases) {
    Params p = Look();
    p.Bloom = k.bloom;
    p.BloomRadius = k.radius;  // 40: 1.78 quarter-size pixels at 192 lines; 200: 8.75
    auto g = Renderer(p);
    ASSERT_NE(g, nullptr);
    auto dst = Image::New(k.w, k.h);
    const Stroke s[] = {{30, 80.5f, 220, 80.5f, 1, 0.8f, 0.3f},
                        {128, 150, 128, 150, 0.2f, 0.2f, 1}};
    g->Draw(*dst, 0, 0, k.w, k.h, s, true);
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " bloom " << k.bloom);
    ExpectPicture(*dst, 0, 0, MakeModel(k.w, k.h, s, p));
    const double glow = Out(*dst, 100, 80 + 12, 0);  // beyond the beam's reach
    if (k.bloom == 0) {
      EXPECT_EQ(glow, 0);
    } else {
      EXPECT_GT(glow, 0.02);
    }
  }
}

// A saturated red dwell dot: red energy 1 is 4 after the division, 2.5 above the hot threshold, so
// green and blue get 2.5 x 0.18 = 0.45 each. Tone: (1 - e^(-0.45 x 1.4))^(1/2.2) = 0.7077, and red
// (1 - e^(-4.45 x 1.4))^(1/2.2) = 0.9991. Four pixels away the dot is below the threshold.
TEST_P(BeamTest, HotSpotsWhitenAndTheToneCurveApplies) {
  Params p = Look();
  p.Gain = 20;
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  auto dst = Image::New(W, H);
  const Stroke s[] = {{100.5f, 100.5f, 100.5f, 100.5f, 1, 0, 0}};
  g->Draw(*dst, 0, 0, W, H, s, true);
  ExpectPicture(*dst, 0, 0, MakeModel(W, H, s, p));
  EXPECT_NEAR(Out(*dst, 100, 100, 0), 0.9991, 1e-3);
  EXPECT_NEAR(Out(*dst, 100, 100, 1), 0.7077, 1e-3);
  EXPECT_NEAR(Out(*dst, 100, 100, 2), 0.7077, 1e-3);
  EXPECT_GT(Out(*dst, 104, 100, 0), 0.1);
  EXPECT_EQ(Out(*dst, 104, 100, 1), 0);
  EXPECT_EQ(Out(*dst, 104, 100, 2), 0);
}

// 6000 strokes of 12 vertices are more than one 16-bit index range holds; every one is drawn.
TEST_P(BeamTest, BatchOverSixtyThousandVerticesIsDrawnWhole) {
  Params p = vecrender::Defaults();
  p.Bloom = 0;
  const int w = 1200, h = 1080;
  std::vector<Stroke> s;
  for (int i = 0; i < 6000; i++) {
    const float x = float(i % 100 * 12 + 3), y = float(i / 100 * 18) + 9.5f;
    s.push_back(Stroke{x, y, x + 6, y, float(i % 7) / 6, float(i % 11) / 10, float(i % 13) / 12});
  }
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  auto dst = Image::New(w, h);
  g->Draw(*dst, 0, 0, w, h, s, true);
  ExpectPicture(*dst, 0, 0, MakeModel(w, h, s, p));
}

// A 0 x h or w x 0 picture (a minimised window) draws nothing and keeps the phosphor.
TEST_P(BeamTest, ZeroSizedPictureIsNotDrawn) {
  Params p = Look();
  auto g = Renderer(p);
  ASSERT_NE(g, nullptr);
  auto dst = Image::New(W, H);
  const Stroke s[] = {{40, 60.5f, 200, 60.5f, 1, 1, 1}};
  g->Draw(*dst, 0, 0, W, H, s, true);
  std::vector<uint16_t> first, px;
  dst->ReadPixels(first);
  dst->Fill(0, 0, 1, 1);
  g->Draw(*dst, 0, 0, 0, H, s, true);
  g->Draw(*dst, 0, 0, W, 0, s, true);
  dst->ReadPixels(px);
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i + 2], 65535) << "pixel " << i / 4 << " was drawn";
  }
  g->Draw(*dst, 0, 0, W, H, s, false);
  dst->ReadPixels(px);
  EXPECT_TRUE(px == first);
}

TEST_P(BeamTest, ProgramThatDoesNotCompileFailsNewWithItsMessage) {
  const gpu::Sources good = gpu::ProgramSources();
  const char* broken = "void main() { fragColor = vec4(1.0) }";
  struct Case {
    gpu::Sources sources;
    const char* prefix;
  };
  const Case cases[] = {
      {{good.beam, good.decay, broken, good.compose}, "blur program: "},
      {{good.beam, broken, good.blur, broken}, "decay program: "},
      {{broken, broken, broken, broken}, "beam program: "},
  };
  for (const Case& k : cases) {
    auto r = gpu::NewWithSources(vecrender::Defaults(), k.sources);
    EXPECT_EQ(r.gpu, nullptr);
    EXPECT_EQ(r.error.rfind(k.prefix, 0), 0u) << r.error;
    EXPECT_NE(r.error.find("error"), std::string::npos) << r.error;
  }
  auto ok = gpu::New(vecrender::Defaults());
  EXPECT_NE(ok.gpu, nullptr) << ok.error;
  EXPECT_TRUE(ok.error.empty());
}

INSTANTIATE_TEST_SUITE_P(Pipelines, BeamTest,
                         testing::Values(gpu::Pipeline::Reference, gpu::Pipeline::Fast),
                         [](const testing::TestParamInfo<gpu::Pipeline>& i) {
                           return i.param == gpu::Pipeline::Reference ? "Reference" : "Fast";
                         });

}  // namespace
