#include "vecrender/gpu/gpu.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace vecrender::gpu {
namespace {

using platform::DrawImageOptions;
using platform::DrawShaderOptions;
using platform::Filter;
using platform::Image;
using platform::Shader;
using platform::U1;
using platform::U2;
using platform::Uniform;

// custom.x, custom.y: the fragment's offset from the beam's centre line (along, across), pixels.
constexpr std::string_view kBeam = R"(
uniform float InvTwoSigma2;
void main() {
  float along = custom.x;
  float across = custom.y;
  float v = exp(-(along * along + across * across) * InvTwoSigma2);
  fragColor = vec4(color.rgb * v, v);
}
)";

constexpr std::string_view kDecay = R"(
uniform float Keep;
void main() {
  fragColor = image0At(srcPos) * Keep;
}
)";

// 25 taps on texel centres along Dir; taps outside the image read 0.
constexpr std::string_view kBlur = R"(
uniform vec2 Dir;
uniform float Sigma;
void main() {
  vec4 sum = vec4(0.0);
  float wsum = 0.0;
  for (int i = -12; i <= 12; i++) {
    float fi = float(i);
    float w = exp(-(fi * fi) / (2.0 * Sigma * Sigma));
    sum += w * image0At(srcPos + Dir * fi);
    wsum += w;
  }
  fragColor = sum / wsum;
}
)";

// The tube's response to the light, the same in both pipelines' compose: light far beyond full
// brightness washes towards white, then the phosphor's exposure curve, the display's gamma, and
// the glass's darkening towards the corners (Vignette, 0: none; PicSize the picture's size).
constexpr std::string_view kTubeResponse = R"(
uniform float Exposure;
uniform float Vignette;
uniform vec2 PicSize;
vec4 tubeResponse(vec3 c) {
  float hot = max(c.r, max(c.g, c.b));
  if (hot > 1.5) {
    c += vec3((hot - 1.5) * 0.18);
  }
  c = vec3(1.0) - exp(-c * Exposure);
  c = pow(c, vec3(1.0 / 2.2));
  if (Vignette > 0.0) {
    vec2 q = srcPos / PicSize * 2.0 - 1.0;
    float r2 = dot(q, q) * 0.5;
    c *= 1.0 - Vignette * r2 * r2;
  }
  return vec4(c, 1.0);
}
)";

constexpr std::string_view kComposeMain = R"(
uniform float Bloom;
uniform float Energy;
void main() {
  vec3 c = image0At(srcPos).rgb / Energy + (image1At(srcPos).rgb / Energy) * Bloom;
  fragColor = tubeResponse(c);
}
)";

// The fast pipeline's programs.

// The 25-tap blur in 13 linear fetches: the centre tap, then on each side up to six pairs of
// neighbouring taps, each pair read at the point between them that weights them as the pair's
// own weights do. The weights are normalised. Pad: the border of zeros around the small images,
// so that taps beyond the picture read 0. One program per number of pairs (3 to 6): llvmpipe
// runs both sides of a branch, even on a uniform, so a pair left out by a test would still be
// fetched.
constexpr std::string_view kTapBlurHead = R"(
uniform vec2 Dir;
uniform float Pad;
uniform vec4 Taps0;
uniform vec4 Taps1;
uniform vec4 Taps2;
uniform vec4 Taps3;
vec4 at(vec2 p) {
  return texture(image0, p / image0Size);
}
vec4 pair(vec2 p, float offset) {
  return at(p + Dir * offset) + at(p - Dir * offset);
}
void main() {
  vec2 p = srcPos + vec2(Pad);
  vec4 s = Taps0.y * at(p);
  s += Taps0.w * pair(p, Taps0.z);
  s += Taps1.y * pair(p, Taps1.x);
  s += Taps1.w * pair(p, Taps1.z);
)";
// The fourth to sixth pairs, in this order, and the end of the program.
constexpr std::string_view kTapBlurPairs[3] = {"  s += Taps2.y * pair(p, Taps2.x);\n",
                                               "  s += Taps2.w * pair(p, Taps2.z);\n",
                                               "  s += Taps3.y * pair(p, Taps3.x);\n"};
constexpr std::string_view kTapBlurTail = R"(  fragColor = s;
}
)";

// The phosphor reduced to quarter size in one pass, as the reference's two linear halvings
// sample it: each quarter-size pixel weighs the four half-size pixels about its place as the
// second halving's linear filter does, and each of those is one linear fetch of the full-size
// image where the first halving takes it, held to the half-size image's edge. HalfScale:
// half-size pixels per quarter-size one; FullScale: full-size pixels per half-size one.
constexpr std::string_view kReduce = R"(
uniform vec2 HalfScale;
uniform vec2 FullScale;
uniform vec2 HalfSize;
vec4 halfAt(vec2 i) {
  vec2 j = clamp(i, vec2(0.0), HalfSize - vec2(1.0));
  return texture(image0, (j + vec2(0.5)) * FullScale / image0Size);
}
void main() {
  vec2 h = srcPos * HalfScale - vec2(0.5);
  vec2 i = floor(h);
  vec2 f = h - i;
  vec4 top = mix(halfAt(i), halfAt(i + vec2(1.0, 0.0)), f.x);
  vec4 bottom = mix(halfAt(i + vec2(0.0, 1.0)), halfAt(i + vec2(1.0, 1.0)), f.x);
  fragColor = mix(top, bottom, f.y);
}
)";

// The fast pipeline's tube response: the reference's, with the display's gamma worked out in
// fewer steps. u^(1/2.2) = sqrt(u) * 2^(-log2(u) / 22): the logarithm from the float's exponent
// and a cubic in its mantissa (within 0.0009), the small power of two a quartic (within 1.2e-5
// of its value), so the result is within 4e-5 of its value, 0.01/255 at full brightness; u = 0
// gives 0. Llvmpipe's own logarithm and power each take about as long as all of this.
// Programs without the glass leave the vignette out, as llvmpipe runs a branch's body even where
// no pixel takes it.
constexpr std::string_view kFastTubeHead = R"(
uniform float Exposure;
uniform float Vignette;
uniform vec2 PicSize;
vec3 displayGamma(vec3 u) {
  ivec3 bits = floatBitsToInt(u);
  vec3 e = vec3((bits >> 23) - 127);
  vec3 m = intBitsToFloat((bits & 0x007FFFFF) | 0x3F800000);
  vec3 lg = e + (((0.15270028 * m - 1.0268049) * m + 3.0111622) * m - 2.1362321);
  vec3 y = lg * (-1.0 / 22.0);
  vec3 p = (((0.014949566 * y + 0.04923368) * y + 0.24311735) * y + 0.69268889) * y + 1.0000115;
  return sqrt(u) * p;
}
vec4 tubeResponse(vec3 c) {
  float hot = max(c.r, max(c.g, c.b));
  if (hot > 1.5) {
    c += vec3((hot - 1.5) * 0.18);
  }
  c = displayGamma(max(vec3(1.0) - exp2(c * (-1.4426950 * Exposure)), vec3(0.0)));
)";
constexpr std::string_view kFastVignette = R"(
  vec2 q = srcPos / PicSize * 2.0 - 1.0;
  float r2 = dot(q, q) * 0.5;
  c *= 1.0 - Vignette * r2 * r2;
)";
constexpr std::string_view kFastTubeTail = R"(
  return vec4(c, 1.0);
}
)";

// The compose reading the quarter-size bloom directly, with the enlargement's linear filtering
// and edge clamp, held in 16-bit steps as the enlarged image would be. Its rectangles lie inside
// the picture, so the phosphor is read without the bounds test. Without bloom the program does
// not read it at all.
constexpr std::string_view kTileComposeHead = R"(
uniform float Bloom;
uniform float Energy;
uniform vec2 BloomScale;
uniform vec2 SmallSize;
uniform float Pad;
void main() {
  vec3 c = texelFetch(image0, ivec2(srcPos), 0).rgb / Energy;
)";
constexpr std::string_view kTileComposeBloom = R"(
  vec2 q = clamp(srcPos * BloomScale, vec2(0.5), SmallSize - vec2(0.5)) + vec2(Pad);
  vec3 b = floor(texture(image1, q / image1Size).rgb * 65535.0 + 0.5) / 65535.0;
  c += (b / Energy) * Bloom;
)";
constexpr std::string_view kTileComposeTail = R"(
  fragColor = tubeResponse(c);
}
)";

// Means of blocks of an image's inner part (without its border of width Pad): each pixel the
// mean of the Block x Block pixels under it, as far as they lie inside; in two steps, the mean
// light the whole face of the tube sends back from the glass.
constexpr std::string_view kMean = R"(
uniform vec2 Inner;
uniform float Pad;
uniform float Block;
void main() {
  ivec2 from = ivec2(floor(srcPos)) * int(Block);
  ivec2 to = min(from + ivec2(int(Block)), ivec2(Inner));
  vec4 s = vec4(0.0);
  for (int y = from.y; y < to.y; y++) {
    for (int x = from.x; x < to.x; x++) {
      s += texelFetch(image0, ivec2(x, y) + ivec2(int(Pad)), 0);
    }
  }
  vec2 n = vec2(to - from);
  fragColor = s / max(n.x * n.y, 1.0);
}
)";

// Where the phosphor and the bloom are dark the compose gives black.
constexpr std::string_view kBlack = R"(
void main() {
  fragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
)";

// The small images' border of zeros: the blur's farthest fetch reaches 12 pixels out.
constexpr int kPad = 13;

// The tube's effects at 1: how much wider a full-intensity spot is with DEFOCUS; the halo's
// deviation (pixels of a 1080-line picture) and weight; the share of the picture's mean light
// the glass reflects, and how much darker its corners are.
constexpr float kDefocusGrow = 0.8f;
constexpr double kHaloRadius = 60;
constexpr double kHaloGain = 0.7;
constexpr double kReflect = 0.5;
constexpr double kVignette = 0.45;
// The glass's mean light is taken over blocks of this many pixels a side first.
constexpr int kMeanBlock = 8;

platform::Uniform U4(const char* name, float a, float b, float c, float d) {
  return platform::Uniform{name, {a, b, c, d}, 4};
}

double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const std::string& composeSource() {
  static const std::string source = std::string(kTubeResponse) + std::string(kComposeMain);
  return source;
}

// The fast compose's program: variant bit 0 the glass's vignette, bit 1 the bloom.
const std::string& tileComposeSource(int variant) {
  static const std::array<std::string, 4> sources = [] {
    std::array<std::string, 4> r;
    for (int v = 0; v < 4; v++) {
      std::string& src = r[size_t(v)];
      src = std::string(kFastTubeHead);
      if (v & 1) src += kFastVignette;
      src += kFastTubeTail;
      src += kTileComposeHead;
      if (v & 2) src += kTileComposeBloom;
      src += kTileComposeTail;
    }
    return r;
  }();
  return sources[size_t(variant & 3)];
}

// The linear blur's program with `pairs` pairs of taps on each side (3 to 6).
const std::string& tapBlurSource(int pairs) {
  static const std::array<std::string, 4> sources = [] {
    std::array<std::string, 4> r;
    for (int n = 3; n <= 6; n++) {
      std::string& src = r[size_t(n - 3)];
      src = std::string(kTapBlurHead);
      for (int k = 4; k <= n; k++) src += kTapBlurPairs[k - 4];
      src += kTapBlurTail;
    }
    return r;
  }();
  return sources[size_t(std::clamp(pairs, 3, 6) - 3)];
}

// A batch is drawn once it passes this many vertices; a stroke adds at most 12, so 16-bit indices
// never overflow.
constexpr size_t kFlushVertices = 60000;
// The fast pipeline hands its strokes to the rasteriser in batches of about 1000 (12 vertices
// each): llvmpipe sets triangles up on the drawing thread, a third of a microsecond each, and
// rasterises a batch only once it is handed over, so the threads draw one batch while the next
// is set up.
constexpr size_t kHandOverVertices = 12000;

}  // namespace

Sources ProgramSources() {
  return Sources{kBeam, kDecay, kBlur, composeSource()};
}

NewResult New(Params p) {
  return NewWithSources(p, ProgramSources());
}

NewResult NewWithSources(Params p, const Sources& sources) {
  NewResult r;
  auto g = std::unique_ptr<GPU>(new GPU);
  g->P = p;
  // A batch never holds more than one quad past the flush point.
  g->vtx.reserve(kFlushVertices + 4);
  g->idx.reserve((kFlushVertices + 4) / 4 * 6);
  struct Program {
    const char* name;
    std::string_view source;
    std::unique_ptr<Shader>* into;
  };
  const Program programs[] = {{"beam", sources.beam, &g->beam},
                              {"decay", sources.decay, &g->decaySh},
                              {"blur", sources.blur, &g->blurSh},
                              {"compose", sources.compose, &g->compose},
                              {"linear blur", tapBlurSource(3), &g->tapBlurSh[0]},
                              {"linear blur", tapBlurSource(4), &g->tapBlurSh[1]},
                              {"linear blur", tapBlurSource(5), &g->tapBlurSh[2]},
                              {"linear blur", tapBlurSource(6), &g->tapBlurSh[3]},
                              {"tile compose", tileComposeSource(0), &g->tileComposeSh[0]},
                              {"tile compose", tileComposeSource(1), &g->tileComposeSh[1]},
                              {"tile compose", tileComposeSource(2), &g->tileComposeSh[2]},
                              {"tile compose", tileComposeSource(3), &g->tileComposeSh[3]},
                              {"black", kBlack, &g->blackSh},
                              {"mean", kMean, &g->meanSh},
                              {"reduce", kReduce, &g->reduceSh}};
  for (const Program& prog : programs) {
    Shader::Result s = Shader::Compile(prog.source);
    if (!s.shader) {
      r.error = std::string(prog.name) + " program: " + s.error;
      return r;
    }
    *prog.into = std::move(s.shader);
  }
  r.gpu = std::move(g);
  return r;
}

void GPU::ensure(int nw, int nh, Pipeline p) {
  if (phos && nw == w && nh == h && p == madeFor) return;
  for (auto* img : {&phos, &scratch, &half, &small[0], &small[1], &eighth, &halo[0], &halo[1],
                    &mean, &meanBlocks, &scattered}) {
    img->reset();
  }
  w = nw, h = nh, madeFor = p;
  phos = Image::New(w, h);
  if (p == Pipeline::Reference) {
    half = Image::New((w + 1) / 2, (h + 1) / 2);
    scratch = Image::New(w, h);
    small[0] = Image::New((w + 3) / 4, (h + 3) / 4);
    small[1] = Image::New((w + 3) / 4, (h + 3) / 4);
  } else {
    // The fast pipeline has no full-size bloom (scratch is only the decay's other image); its
    // small images have a border of zeros.
    scratch = Image::New(w, h);
    small[0] = Image::New((w + 3) / 4 + 2 * kPad, (h + 3) / 4 + 2 * kPad);
    small[1] = Image::New((w + 3) / 4 + 2 * kPad, (h + 3) / 4 + 2 * kPad);
  }
  // The effects' images: eighth and sixteenth size (the latter bordered for the halo's blur),
  // the mean light, and the bloom with the scattered light added, shaped like small[0].
  const int pad = p == Pipeline::Fast ? kPad : 0;
  const int sw = (w + 3) / 4, sh = (h + 3) / 4;
  eighth = Image::New((sw + 1) / 2, (sh + 1) / 2);
  const int hw = (eighth->Width() + 1) / 2, hh = (eighth->Height() + 1) / 2;
  for (auto& img : halo) img = Image::New(hw + 2 * kPad, hh + 2 * kPad);
  mean = Image::New(1, 1);
  meanBlocks = Image::New((hw + kMeanBlock - 1) / kMeanBlock, (hh + kMeanBlock - 1) / kMeanBlock);
  scattered = Image::New(sw + 2 * pad, sh + 2 * pad);
  lit.reset(w, h);
  litOther.reset(w, h);
}

void GPU::lap(double& into) {
  if (!Profile) return;
  platform::WaitIdle();
  const double now = nowMs();
  into = now - lapStart;
  lapStart = now;
}

void GPU::quad(const Corner& c0, const Corner& c1, const Corner& c2, const Corner& c3, float r,
               float g, float b) {
  const auto base = uint16_t(vtx.size());
  for (const Corner* c : {&c0, &c1, &c2, &c3}) {
    vtx.push_back(platform::Vertex{c->x, c->y, 0, 0, r, g, b, 1, c->along, c->across, 0, 0});
  }
  for (uint16_t k : {0, 1, 2, 1, 3, 2}) idx.push_back(uint16_t(base + k));
}

void GPU::dot(float cx, float cy, float d, float grow, float r, float g, float b) {
  const float e = d * grow;
  quad({cx - e, cy - e, -d, -d}, {cx + e, cy - e, d, -d}, {cx - e, cy + e, -d, d},
       {cx + e, cy + e, d, d}, r, g, b);
}

void GPU::flush(Image& target, double sigma) {
  if (idx.empty()) return;
  const Uniform u[] = {U1("InvTwoSigma2", float(1.0 / ((sigma + sigma) * sigma)))};
  DrawShaderOptions op;
  op.uniforms = u;
  op.blend = platform::Blend::Additive;
  target.DrawTrianglesShader(vtx, idx, *beam, op);
  vtx.clear();
  idx.clear();
}

void GPU::addStrokes(std::span<const Stroke> strokes, double hs, double sigma, bool fast) {
  const float A = float(3.2 * sigma);
  const float gain = float(P.Gain * 0.25);
  const float pairDot = float(0.5 * P.DotGain * 0.25);
  const float singleDot = float(P.DotGain * 1.6 * 0.25);
  const float D = 1.2f * A;
  const float defocus = float(P.Defocus);
  const size_t batch = fast ? kHandOverVertices : kFlushVertices;
  for (const Stroke& s : strokes) {
    const float dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
    const float L = float(std::hypot(double(dx), double(dy)));
    // A long line is swept fast and gets less beam time per unit of length.
    double fd = 1;
    if (P.SpeedDim > 0 && L > 4 * hs) fd = std::pow(4 * hs / L, P.SpeedDim * 0.5);
    float f = float(fd) * gain;
    // An over-driven tube's spot grows with the beam's intensity: the profile is stretched by
    // grow (its corners' beam coordinates stay, their places move out) and its light spread.
    float grow = 1;
    if (defocus > 0) {
      const float level = std::max({s.R, s.G, s.B});
      grow = 1 + defocus * kDefocusGrow * level * level;
      f /= std::sqrt(grow);
    }
    const float reach = D * grow;
    if (L >= 0.5f) {
      const float nx = -dy / L * A * grow, ny = dx / L * A * grow;
      quad({s.X0 + nx, s.Y0 + ny, 0, A}, {s.X1 + nx, s.Y1 + ny, 0, A},
           {s.X0 - nx, s.Y0 - ny, 0, -A}, {s.X1 - nx, s.Y1 - ny, 0, -A}, s.R * f, s.G * f, s.B * f);
      const float g = pairDot + f;
      dot(s.X0, s.Y0, D, grow, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
      dot(s.X1, s.Y1, D, grow, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
    } else {
      // The beam rests in one place: one brighter dot, and no length to divide by.
      const float g = singleDot + f;
      dot(s.X0, s.Y0, D, grow, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
    }
    if (fast) {
      // The dots reach farthest: D about each end, and a pixel for the rasteriser's rounding.
      lit.light(std::min(s.X0, s.X1) - reach - 1, std::min(s.Y0, s.Y1) - reach - 1,
                std::max(s.X0, s.X1) + reach + 1, std::max(s.Y0, s.Y1) + reach + 1);
    }
    if (vtx.size() > batch) {
      flush(*phos, sigma);
      if (fast) platform::Flush();
    }
  }
  flush(*phos, sigma);
}

void GPU::Draw(Image& dst, double x, double y, int pw, int ph, std::span<const Stroke> strokes,
               bool newFrame) {
  if (newFrame) {
    DrawFrame(dst, x, y, pw, ph, strokes, kListPeriod);
  } else {
    DrawFrame(dst, x, y, pw, ph, {}, 0);
  }
}

float KeepFor(double persistence, double elapsed) {
  if (persistence <= 0) return 0;
  if (elapsed <= 0 || persistence >= 1) return 1;
  return float(std::pow(persistence, elapsed / kListPeriod));
}

void GPU::DrawFrame(Image& dst, double x, double y, int pw, int ph, std::span<const Stroke> strokes,
                    double elapsed) {
  // A minimised or one-pixel window has no picture: keep the phosphor for when it comes back.
  if (pw <= 0 || ph <= 0) return;
  const int maxSize = platform::MaxImageSize();
  pw = std::min(pw, maxSize);
  ph = std::min(ph, maxSize);
  ensure(pw, ph, Use);
  Times = PassTimes{};
  if (Profile) {
    platform::WaitIdle();
    lapStart = nowMs();
  }

  const double hs = double(h) / 1080.0;
  double sigma = P.BeamWidth * hs;
  if (sigma < 0.5) sigma = 0.5;
  const bool change = elapsed > 0 || !strokes.empty();
  const float keep = KeepFor(P.Persistence, elapsed);
  if (madeFor == Pipeline::Reference) {
    drawReference(dst, x, y, strokes, change, keep, hs, sigma);
  } else {
    drawFast(dst, x, y, strokes, change, keep, hs, sigma);
  }
}

void GPU::ReadPhosphor(std::vector<uint16_t>& rgba) const {
  rgba.clear();
  if (phos) phos->ReadPixels(rgba);
}

// The linear blur's separable passes over a bordered image pair: a into b and back, at the
// deviation sigma in the images' pixels; the inner part is iw x ih.
void GPU::linearBlur(Image& a, Image& b, int iw, int ih, double sigma) {
  // Up to 25 taps, as far out as 3.6 deviations (beyond, all of them together weigh less than
  // 1/2000 of the sum), normalised; taps 2k - 1 and 2k share one fetch, at least three pairs.
  const int pairs = std::clamp(int(std::ceil(std::ceil(3.6 * sigma) / 2)), 3, 6);
  double wt[13] = {}, wsum = 0;
  for (int i = 0; i <= 2 * pairs; i++) {
    wt[i] = std::exp(-double(i * i) / (2 * sigma * sigma));
    wsum += i == 0 ? wt[i] : 2 * wt[i];
  }
  float off[7] = {}, weight[7] = {};
  off[0] = 0, weight[0] = float(wt[0] / wsum);
  for (int k = 1; k <= pairs; k++) {
    const double pairSum = wt[2 * k - 1] + wt[2 * k];
    weight[k] = float(pairSum / wsum);
    off[k] = float(pairSum > 0 ? (2 * k - 1) + wt[2 * k] / pairSum : 2 * k - 1);
  }
  Image* const images[2] = {&a, &b};
  for (int pass = 0; pass < 2; pass++) {
    const Uniform u[] = {pass == 0 ? U2("Dir", 1, 0) : U2("Dir", 0, 1),
                         U1("Pad", float(kPad)),
                         U4("Taps0", off[0], weight[0], off[1], weight[1]),
                         U4("Taps1", off[2], weight[2], off[3], weight[3]),
                         U4("Taps2", off[4], weight[4], off[5], weight[5]),
                         U4("Taps3", off[6], weight[6], 0, 0)};
    DrawShaderOptions op;
    op.geom.Translate(kPad, kPad);
    op.images[0] = images[pass];
    op.uniforms = u;
    op.blend = platform::Blend::Copy;
    op.filter = Filter::Linear;
    images[1 - pass]->DrawRectShader(iw, ih, *tapBlurSh[pairs - 3], op);
  }
}

const Image* GPU::scatter(int pad, double hs) {
  const int sw = (w + 3) / 4, sh = (h + 3) / 4;
  const int ew = eighth->Width(), eh = eighth->Height();
  const int hw = halo[0]->Width() - 2 * kPad, hh = halo[0]->Height() - 2 * kPad;
  // The quarter-size picture halved twice, each step averaging 2 x 2 pixels.
  {
    DrawImageOptions op;
    op.geom.Translate(-pad, -pad);
    op.geom.Scale(double(ew) / double(sw), double(eh) / double(sh));
    op.filter = Filter::Linear;
    op.blend = platform::Blend::Copy;
    eighth->DrawImage(*small[0], op);
  }
  {
    DrawImageOptions op;
    op.geom.Scale(double(hw) / double(ew), double(hh) / double(eh));
    op.geom.Translate(kPad, kPad);
    op.filter = Filter::Linear;
    op.blend = platform::Blend::Copy;
    halo[0]->DrawImage(*eighth, op);
  }
  if (P.Glass > 0) {
    // Blocks of 8 x 8, then all of those at once: no fragment sums more than a few hundred.
    const int mw = meanBlocks->Width(), mh = meanBlocks->Height();
    {
      const Uniform u[] = {U2("Inner", float(hw), float(hh)), U1("Pad", float(kPad)),
                           U1("Block", float(kMeanBlock))};
      DrawShaderOptions op;
      op.images[0] = halo[0].get();
      op.uniforms = u;
      op.blend = platform::Blend::Copy;
      meanBlocks->DrawRectShader(mw, mh, *meanSh, op);
    }
    const Uniform u[] = {U2("Inner", float(mw), float(mh)), U1("Pad", 0),
                         U1("Block", float(std::max(mw, mh)))};
    DrawShaderOptions op;
    op.images[0] = meanBlocks.get();
    op.uniforms = u;
    op.blend = platform::Blend::Copy;
    mean->DrawRectShader(1, 1, *meanSh, op);
  }
  if (P.Halo > 0) linearBlur(*halo[0], *halo[1], hw, hh, kHaloRadius * hs / 16);

  // The bloom, then the halo enlarged onto it and the reflection spread evenly over it, both
  // divided by the bloom's weight, which the compose multiplies back.
  const double bloomW = P.Bloom > 0 ? P.Bloom : 1;
  if (P.Bloom > 0) {
    DrawImageOptions op;
    op.blend = platform::Blend::Copy;
    scattered->DrawImage(*small[0], op);
  } else {
    scattered->Clear();
  }
  if (P.Halo > 0) {
    DrawImageOptions op;
    op.geom.Translate(-kPad, -kPad);
    op.geom.Scale(double(sw) / double(hw), double(sh) / double(hh));
    op.geom.Translate(pad, pad);
    op.filter = Filter::Linear;
    op.blend = platform::Blend::Additive;
    const float k = float(P.Halo * kHaloGain / bloomW);
    op.colorScale[0] = op.colorScale[1] = op.colorScale[2] = op.colorScale[3] = k;
    scattered->DrawImage(*halo[0], op);
  }
  if (P.Glass > 0) {
    DrawImageOptions op;
    op.geom.Scale(sw, sh);
    op.geom.Translate(pad, pad);
    op.filter = Filter::Linear;
    op.blend = platform::Blend::Additive;
    const float k = float(P.Glass * kReflect / bloomW);
    op.colorScale[0] = op.colorScale[1] = op.colorScale[2] = op.colorScale[3] = k;
    scattered->DrawImage(*mean, op);
  }
  return scattered.get();
}

void GPU::drawReference(Image& dst, double x, double y, std::span<const Stroke> strokes,
                        bool change, float keep, double hs, double sigma) {
  const bool fx = effects();
  if (change) {
    // The phosphor decays: draw it scaled by Keep into scratch and make that the phosphor. Each
    // full-coverage pass below replaces its target (Copy) rather than blending onto a cleared
    // one: the same pixels, without a clear and a blend per pixel.
    {
      const Uniform u[] = {U1("Keep", keep)};
      DrawShaderOptions op;
      op.images[0] = phos.get();
      op.uniforms = u;
      op.blend = platform::Blend::Copy;
      scratch->DrawRectShader(w, h, *decaySh, op);
    }
    std::swap(phos, scratch);
    lap(Times.decay);

    addStrokes(strokes, hs, sigma, false);
    lap(Times.strokes);

    const int hw = half->Width(), hh = half->Height();
    const int sw = small[0]->Width(), sh = small[0]->Height();
    if (P.Bloom > 0 || fx) {
      {
        DrawImageOptions op;
        op.geom.Scale(double(hw) / double(w), double(hh) / double(h));
        op.filter = Filter::Linear;
        op.blend = platform::Blend::Copy;
        half->DrawImage(*phos, op);
      }
      {
        DrawImageOptions op;
        op.geom.Scale(double(sw) / double(hw), double(sh) / double(hh));
        op.filter = Filter::Linear;
        op.blend = platform::Blend::Copy;
        small[0]->DrawImage(*half, op);
      }
      lap(Times.bloomReduce);
    }
    if (P.Bloom > 0) {
      // The blur's deviation in quarter-size pixels.
      const float sigmaBlur = float(P.BloomRadius * hs * 0.25);
      const std::pair<int, int> passes[2] = {{0, 1}, {1, 0}};
      for (int pass = 0; pass < 2; pass++) {
        const auto [from, to] = passes[pass];
        const Uniform u[] = {pass == 0 ? U2("Dir", 1, 0) : U2("Dir", 0, 1), U1("Sigma", sigmaBlur)};
        DrawShaderOptions op;
        op.images[0] = small[from].get();
        op.uniforms = u;
        op.blend = platform::Blend::Copy;
        small[to]->DrawRectShader(sw, sh, *blurSh, op);
      }
      lap(Times.bloomBlur);
    }
    const Image* light = small[0].get();
    if (fx) {
      light = scatter(0, hs);
      lap(Times.effects);
    }
    if (P.Bloom > 0 || fx) {
      DrawImageOptions op;
      op.geom.Scale(double(w) / double(sw), double(h) / double(sh));
      op.filter = Filter::Linear;
      op.blend = platform::Blend::Copy;
      scratch->DrawImage(*light, op);
    } else {
      scratch->Clear();
    }
    lap(Times.bloomEnlarge);
  }

  const float bloom = P.Bloom > 0 ? float(P.Bloom) : fx ? 1.0f : 0.0f;
  const Uniform u[] = {U1("Exposure", float(P.Exposure)), U1("Bloom", bloom), U1("Energy", Energy),
                       U1("Vignette", float(std::min(0.9, P.Glass * kVignette))),
                       U2("PicSize", float(w), float(h))};
  DrawShaderOptions op;
  op.geom.Translate(x, y);
  op.images[0] = phos.get();
  op.images[1] = scratch.get();
  op.uniforms = u;
  dst.DrawRectShader(w, h, *compose, op);
  lap(Times.compose);
}

void GPU::drawFast(Image& dst, double x, double y, std::span<const Stroke> strokes, bool change,
                   float keep, double hs, double sigma) {
  const int sw = (w + 3) / 4, sh = (h + 3) / 4;
  const bool fx = effects();
  if (change) {
    // The phosphor decays as in the reference, into the other image, but only over the tiles
    // where either image holds light: elsewhere both are black already. Light kept whole
    // (strokes added at the same moment) needs no pass.
    if (keep < 1) {
      tileVtx.clear();
      tileIdx.clear();
      lit.rects([this](int tx, int ty) { return lit.lit(tx, ty) || litOther.lit(tx, ty); }, 0, 0,
                tileVtx, tileIdx);
      if (!tileIdx.empty()) {
        const Uniform u[] = {U1("Keep", keep)};
        DrawShaderOptions op;
        op.images[0] = phos.get();
        op.uniforms = u;
        op.blend = platform::Blend::Copy;
        scratch->DrawTrianglesShader(tileVtx, tileIdx, *decaySh, op);
      }
      // Handed over now, the decay is rasterised while the strokes are set up.
      platform::Flush();
      litOther = lit;
      litOther.decay(keep);
      std::swap(lit, litOther);
      std::swap(phos, scratch);
    }
    lap(Times.decay);

    addStrokes(strokes, hs, sigma, true);
    lap(Times.strokes);

    if (P.Bloom > 0 || fx) {
      // Straight to quarter size, without the half-size image between.
      const int hw = (w + 1) / 2, hh = (h + 1) / 2;
      const Uniform u[] = {U2("HalfScale", float(double(hw) / sw), float(double(hh) / sh)),
                           U2("FullScale", float(double(w) / hw), float(double(h) / hh)),
                           U2("HalfSize", float(hw), float(hh))};
      DrawShaderOptions op;
      op.geom.Translate(kPad, kPad);
      op.images[0] = phos.get();
      op.uniforms = u;
      op.blend = platform::Blend::Copy;
      op.filter = Filter::Linear;
      small[0]->DrawRectShader(sw, sh, *reduceSh, op);
      lap(Times.bloomReduce);
    }
    if (P.Bloom > 0) {
      // The blur's deviation in quarter-size pixels.
      linearBlur(*small[0], *small[1], sw, sh, double(float(P.BloomRadius * hs * 0.25)));
      lap(Times.bloomBlur);
    }
    if (fx) {
      scatter(kPad, hs);
      lap(Times.effects);
    }
  }

  // Composed where the phosphor or its bloom may hold light; black elsewhere. The bloom reaches
  // less than a tile beyond the light; the halo and the glass reach everywhere.
  const int grow = P.Bloom > 0 ? 1 : 0;
  auto lightHere = [this, grow, fx](int tx, int ty) { return fx || lit.near(tx, ty, grow); };
  tileVtx.clear();
  tileIdx.clear();
  lit.rects(lightHere, x, y, tileVtx, tileIdx);
  if (!tileIdx.empty()) {
    const float bloom = P.Bloom > 0 ? float(P.Bloom) : fx ? 1.0f : 0.0f;
    const float vignette = float(std::min(0.9, P.Glass * kVignette));
    const Uniform u[] = {
        U1("Exposure", float(P.Exposure)),
        U1("Bloom", bloom),
        U1("Energy", Energy),
        U2("BloomScale", float(double(sw) / double(w)), float(double(sh) / double(h))),
        U2("SmallSize", float(sw), float(sh)),
        U1("Pad", float(kPad)),
        U1("Vignette", vignette),
        U2("PicSize", float(w), float(h))};
    DrawShaderOptions op;
    op.images[0] = phos.get();
    op.images[1] = fx ? scattered.get() : small[0].get();
    op.uniforms = u;
    op.blend = platform::Blend::Copy;
    op.filter = Filter::Linear;
    const int variant = (bloom > 0 ? 2 : 0) | (vignette > 0 ? 1 : 0);
    dst.DrawTrianglesShader(tileVtx, tileIdx, *tileComposeSh[variant], op);
  }
  tileVtx.clear();
  tileIdx.clear();
  lit.rects([&](int tx, int ty) { return !lightHere(tx, ty); }, x, y, tileVtx, tileIdx);
  if (!tileIdx.empty()) {
    DrawShaderOptions op;
    op.blend = platform::Blend::Copy;
    dst.DrawTrianglesShader(tileVtx, tileIdx, *blackSh, op);
  }
  lap(Times.compose);
}

}  // namespace vecrender::gpu
