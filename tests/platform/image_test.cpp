// Images, programs and debug text on the off-screen context, read back and checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/gl_device.h"
#include "platform/gl_fixture.h"
#include "platform/image.h"

namespace {

using platform::DrawImageOptions;
using platform::DrawShaderOptions;
using platform::Filter;
using platform::Image;
using platform::Shader;
using platform::Vertex;

struct RGBA {
  uint16_t r, g, b, a;
};

RGBA At(const std::vector<uint16_t>& px, int w, int x, int y) {
  const uint16_t* p = &px[(size_t(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// 8-bit values arrive in the 16-bit images as v * 257 exactly.
constexpr uint16_t W8(int v) {
  return uint16_t(v * 257);
}

std::unique_ptr<Image> Pattern(int w, int h, const std::vector<uint8_t>& rgba) {
  auto img = Image::New(w, h);
  img->WritePixels(rgba);
  return img;
}

std::unique_ptr<Shader> MustCompile(const char* src) {
  auto r = Shader::Compile(src);
  EXPECT_NE(r.shader, nullptr) << r.error;
  return std::move(r.shader);
}

class ImageTest : public testgl::GLTest {};

TEST_F(ImageTest, WriteReadClearAndFill) {
  auto img = Pattern(3, 2, {10, 20, 30, 255, 0,   0,  0,  0,  255, 255, 255, 255,  //
                            1,  2,  3,  4,   128, 64, 32, 16, 7,   0,   0,   7});
  std::vector<uint16_t> px;
  img->ReadPixels(px);
  ASSERT_EQ(px.size(), 3u * 2u * 4u);
  // Rows come back top row first, as written.
  EXPECT_EQ(At(px, 3, 0, 0).r, W8(10));
  EXPECT_EQ(At(px, 3, 2, 0).a, W8(255));
  EXPECT_EQ(At(px, 3, 1, 1).g, W8(64));
  EXPECT_EQ(At(px, 3, 2, 1).a, W8(7));
  img->Clear();
  img->ReadPixels(px);
  for (uint16_t v : px) ASSERT_EQ(v, 0);
  img->Fill(1, 0.5f, 0, 1);
  img->ReadPixels(px);
  EXPECT_EQ(At(px, 3, 2, 1).r, 65535);
  EXPECT_NEAR(At(px, 3, 2, 1).g, 32768, 1);
  EXPECT_EQ(At(px, 3, 2, 1).b, 0);
}

TEST_F(ImageTest, SizesAreClampedAndReleaseEmpties) {
  auto img = Image::New(0, -5);
  EXPECT_EQ(img->Width(), 1);
  EXPECT_EQ(img->Height(), 1);
  auto big = Image::New(platform::MaxImageSize() + 100, 2);
  EXPECT_EQ(big->Width(), platform::MaxImageSize());
  big->Release();
  EXPECT_EQ(big->Width(), 0);
  std::vector<uint16_t> px;
  big->ReadPixels(px);
  EXPECT_TRUE(px.empty());
}

// Two texels, red then green, enlarged 3 times and moved by (1, 2): each texel covers a 3 x 3
// block.
TEST_F(ImageTest, DrawImageScalesAndMovesWithNearestSampling) {
  auto src = Pattern(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
  auto dst = Image::New(8, 6);
  DrawImageOptions op;
  op.geom.Scale(3, 3);
  op.geom.Translate(1, 2);
  dst->DrawImage(*src, op);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  for (int y = 0; y < 6; y++) {
    for (int x = 0; x < 8; x++) {
      const RGBA p = At(px, 8, x, y);
      const bool inY = y >= 2 && y < 5;
      const bool red = inY && x >= 1 && x < 4, green = inY && x >= 4 && x < 7;
      EXPECT_EQ(p.r, red ? 65535 : 0) << x << "," << y;
      EXPECT_EQ(p.g, green ? 65535 : 0) << x << "," << y;
      EXPECT_EQ(p.a, red || green ? 65535 : 0) << x << "," << y;
    }
  }
}

// A quarter turn maps (x, y) to (-y, x): the red-green row becomes a red-over-green column.
TEST_F(ImageTest, DrawImageRotates) {
  auto src = Pattern(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
  auto dst = Image::New(2, 2);
  DrawImageOptions op;
  op.geom.Rotate(std::numbers::pi / 2);
  op.geom.Translate(1, 0);
  dst->DrawImage(*src, op);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  EXPECT_EQ(At(px, 2, 0, 0).r, 65535);
  EXPECT_EQ(At(px, 2, 0, 1).g, 65535);
  EXPECT_EQ(At(px, 2, 1, 0).a, 0);
  EXPECT_EQ(At(px, 2, 1, 1).a, 0);
}

// Halving with linear sampling samples between four texels: each result is their mean.
TEST_F(ImageTest, LinearHalvingAveragesTwoByTwo) {
  std::vector<uint8_t> rgba;
  const int vals[2][4] = {{0, 100, 200, 40}, {60, 20, 100, 0}};
  for (int y = 0; y < 2; y++) {
    for (int x = 0; x < 4; x++) rgba.insert(rgba.end(), {uint8_t(vals[y][x]), 0, 0, 255});
  }
  auto src = Pattern(4, 2, rgba);
  auto dst = Image::New(2, 1);
  DrawImageOptions op;
  op.geom.Scale(0.5, 0.5);
  op.filter = Filter::Linear;
  dst->DrawImage(*src, op);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  EXPECT_NEAR(At(px, 2, 0, 0).r, (0 + 100 + 60 + 20) / 4.0 * 257, 2);
  EXPECT_NEAR(At(px, 2, 1, 0).r, (200 + 40 + 100 + 0) / 4.0 * 257, 2);
  EXPECT_EQ(At(px, 2, 1, 0).a, 65535);
}

class ShaderTest : public testgl::GLTest {};

TEST_F(ShaderTest, SyntaxErrorReportsTheCompilerMessageWithSourceLines) {
  auto r = Shader::Compile("void main() {\n  fragColor = vec4(1.0)\n}\n");
  EXPECT_EQ(r.shader, nullptr);
  EXPECT_NE(r.error.find("error"), std::string::npos) << r.error;
  // Line numbers count from the program's own first line, not the layer's prelude.
  EXPECT_NE(r.error.find("0:3("), std::string::npos) << r.error;
}

// Rectangle draws: dstPos is the target pixel centre, srcPos the rectangle's own pixel centre,
// image0At/image1At read texels and give 0 outside, uniforms arrive by name.
TEST_F(ShaderTest, RectangleSeesPositionsImagesAndUniforms) {
  auto prog = MustCompile(R"(
uniform float Scale;
uniform vec2 Shift;
void main() {
  fragColor = vec4(image0At(srcPos).r * Scale, image1At(srcPos + Shift).g,
                   dstPos.x / 16.0, dstPos.y / 16.0);
}
)");
  ASSERT_NE(prog, nullptr);
  // image0: red 40, 80, 120, 160 along x in both rows; image1: green 10..80 row by row.
  auto a = Pattern(4, 2, {40, 0, 0, 255, 80, 0, 0, 255, 120, 0, 0, 255, 160, 0, 0, 255,
                          40, 0, 0, 255, 80, 0, 0, 255, 120, 0, 0, 255, 160, 0, 0, 255});
  auto b = Pattern(4, 2, {0, 10, 0, 255, 0, 20, 0, 255, 0, 30, 0, 255, 0, 40, 0, 255,
                          0, 50, 0, 255, 0, 60, 0, 255, 0, 70, 0, 255, 0, 80, 0, 255});
  auto dst = Image::New(8, 4);
  const platform::Uniform u[] = {platform::U1("Scale", 0.5f), platform::U2("Shift", 1, 0)};
  DrawShaderOptions op;
  op.geom.Translate(2, 1);
  op.images[0] = a.get();
  op.images[1] = b.get();
  op.uniforms = u;
  dst->DrawRectShader(4, 2, *prog, op);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 8; x++) {
      const RGBA p = At(px, 8, x, y);
      const int rx = x - 2, ry = y - 1;
      if (rx < 0 || rx >= 4 || ry < 0 || ry >= 2) {
        EXPECT_EQ(p.a, 0) << "outside the rectangle " << x << "," << y;
        continue;
      }
      EXPECT_NEAR(p.r, 40 * (rx + 1) * 0.5 * 257, 1) << x << "," << y;
      const int g = rx + 1 < 4 ? 10 * (ry * 4 + rx + 2) : 0;  // the tap right of the edge reads 0
      EXPECT_NEAR(p.g, g * 257, 1) << x << "," << y;
      EXPECT_NEAR(p.b, (x + 0.5) / 16 * 65535, 1) << x << "," << y;
      EXPECT_NEAR(p.a, (y + 0.5) / 16 * 65535, 1) << x << "," << y;
    }
  }
}

// Triangles carry colour and the four custom values; additive blending sums overlapping draws,
// source-over onto a cleared target just replaces.
TEST_F(ShaderTest, TrianglesCarryCustomValuesAndBlendAdditively) {
  auto prog = MustCompile(R"(
void main() {
  fragColor = vec4(custom.x, custom.y + custom.z, custom.w, 0.0) + color * 0.0625;
}
)");
  ASSERT_NE(prog, nullptr);
  auto dst = Image::New(4, 4);
  std::vector<Vertex> v;
  for (auto [x, y] : {std::pair{0.f, 0.f}, {4.f, 0.f}, {0.f, 4.f}, {4.f, 4.f}}) {
    v.push_back(Vertex{x, y, 0, 0, 1, 0, 0, 1, 0.125f, 0.0625f, 0.0625f, 0.25f});
  }
  // The whole square twice, through one index list.
  const uint16_t idx[] = {0, 1, 2, 1, 3, 2, 0, 1, 2, 1, 3, 2};
  DrawShaderOptions op;
  op.blend = platform::Blend::Additive;
  dst->DrawTrianglesShader(v, idx, *prog, op);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  for (int i = 0; i < 16; i++) {
    const RGBA p = At(px, 4, i % 4, i / 4);
    EXPECT_NEAR(p.r, 2 * (0.125 + 0.0625) * 65535, 2);
    EXPECT_NEAR(p.g, 2 * 0.125 * 65535, 2);
    EXPECT_NEAR(p.b, 2 * 0.25 * 65535, 2);
    EXPECT_NEAR(p.a, 2 * 0.0625 * 65535, 2);
  }
  dst->Clear();
  op.blend = platform::Blend::SourceOver;
  dst->DrawTrianglesShader(v, std::span(idx, 6), *prog, op);
  dst->ReadPixels(px);
  EXPECT_NEAR(At(px, 4, 3, 3).r, (0.125 + 0.0625) * 65535, 2);
}

class DebugTextTest : public testgl::GLTest {};

TEST_F(DebugTextTest, EveryPrintableCharacterHasItsOwnGlyph) {
  std::vector<std::vector<bool>> seen;
  for (char c = '!'; c <= '~'; c++) {
    std::vector<bool> bits;
    for (int y = 0; y < 7; y++) {
      for (int x = 0; x < 5; x++) bits.push_back(platform::detail::GlyphPixel(c, x, y));
    }
    EXPECT_NE(std::count(bits.begin(), bits.end(), true), 0) << "blank glyph for " << c;
    for (size_t k = 0; k < seen.size(); k++) {
      EXPECT_NE(seen[k], bits) << c << " looks like " << char('!' + k);
    }
    seen.push_back(bits);
  }
}

// Text lands at its pixel position at twice the glyph size; '\n' goes one line down and back to
// the start; other control characters print as '?'.
TEST_F(DebugTextTest, PrintsGlyphsAtThePosition) {
  auto dst = Image::New(40, 40);
  platform::DebugPrintAt(*dst, "A\n\t", 3, 5);
  std::vector<uint16_t> px;
  dst->ReadPixels(px);
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 40; x++) {
      bool lit = false;
      if (x >= 3 && y >= 5 && y < 5 + 16) {
        lit = platform::detail::GlyphPixel('A', (x - 3) / 2, (y - 5) / 2);
      } else if (x >= 3 && y >= 21) {
        lit = platform::detail::GlyphPixel('?', (x - 3) / 2, (y - 21) / 2);
      }
      const RGBA p = At(px, 40, x, y);
      EXPECT_EQ(p.r, lit ? 65535 : 0) << x << "," << y;
      EXPECT_EQ(p.a, lit ? 65535 : 0) << x << "," << y;
    }
  }
}

}  // namespace
