#include "vecrender/gpu/gpu.h"

#include <algorithm>
#include <cmath>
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

constexpr std::string_view kCompose = R"(
uniform float Exposure;
uniform float Bloom;
uniform float Energy;
void main() {
  vec3 c = image0At(srcPos).rgb / Energy + (image1At(srcPos).rgb / Energy) * Bloom;
  float hot = max(c.r, max(c.g, c.b));
  if (hot > 1.5) {
    c += vec3((hot - 1.5) * 0.18);
  }
  c = vec3(1.0) - exp(-c * Exposure);
  c = pow(c, vec3(1.0 / 2.2));
  fragColor = vec4(c, 1.0);
}
)";

// A batch is drawn once it passes this many vertices; a stroke adds at most 12, so 16-bit indices
// never overflow.
constexpr size_t kFlushVertices = 60000;

}  // namespace

Sources ProgramSources() {
  return Sources{kBeam, kDecay, kBlur, kCompose};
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
                              {"compose", sources.compose, &g->compose}};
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

void GPU::ensure(int nw, int nh) {
  if (phos && nw == w && nh == h) return;
  for (auto* img : {&phos, &scratch, &half, &small[0], &small[1]}) img->reset();
  w = nw, h = nh;
  phos = Image::New(w, h);
  scratch = Image::New(w, h);
  half = Image::New((w + 1) / 2, (h + 1) / 2);
  small[0] = Image::New((w + 3) / 4, (h + 3) / 4);
  small[1] = Image::New((w + 3) / 4, (h + 3) / 4);
}

void GPU::quad(const Corner& c0, const Corner& c1, const Corner& c2, const Corner& c3, float r,
               float g, float b) {
  const auto base = uint16_t(vtx.size());
  for (const Corner* c : {&c0, &c1, &c2, &c3}) {
    vtx.push_back(platform::Vertex{c->x, c->y, 0, 0, r, g, b, 1, c->along, c->across, 0, 0});
  }
  for (uint16_t k : {0, 1, 2, 1, 3, 2}) idx.push_back(uint16_t(base + k));
}

void GPU::dot(float cx, float cy, float d, float r, float g, float b) {
  quad({cx - d, cy - d, -d, -d}, {cx + d, cy - d, d, -d}, {cx - d, cy + d, -d, d},
       {cx + d, cy + d, d, d}, r, g, b);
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

void GPU::Draw(Image& dst, double x, double y, int pw, int ph, std::span<const Stroke> strokes,
               bool newFrame) {
  // A minimised or one-pixel window has no picture: keep the phosphor for when it comes back.
  if (pw <= 0 || ph <= 0) return;
  const int maxSize = platform::MaxImageSize();
  pw = std::min(pw, maxSize);
  ph = std::min(ph, maxSize);
  ensure(pw, ph);

  const double hs = double(h) / 1080.0;
  double sigma = P.BeamWidth * hs;
  if (sigma < 0.5) sigma = 0.5;
  const float A = float(3.2 * sigma);

  if (newFrame) {
    // The phosphor decays: draw it scaled by Keep into scratch and make that the phosphor. Each
    // full-coverage pass below replaces its target (Copy) rather than blending onto a cleared
    // one: the same pixels, without a clear and a blend per pixel.
    {
      const Uniform u[] = {U1("Keep", float(P.Persistence))};
      DrawShaderOptions op;
      op.images[0] = phos.get();
      op.uniforms = u;
      op.blend = platform::Blend::Copy;
      scratch->DrawRectShader(w, h, *decaySh, op);
    }
    std::swap(phos, scratch);

    const float gain = float(P.Gain * 0.25);
    const float pairDot = float(0.5 * P.DotGain * 0.25);
    const float singleDot = float(P.DotGain * 1.6 * 0.25);
    const float D = 1.2f * A;
    for (const Stroke& s : strokes) {
      const float dx = s.X1 - s.X0, dy = s.Y1 - s.Y0;
      const float L = float(std::hypot(double(dx), double(dy)));
      // A long line is swept fast and gets less beam time per unit of length.
      double fd = 1;
      if (P.SpeedDim > 0 && L > 4 * hs) fd = std::pow(4 * hs / L, P.SpeedDim * 0.5);
      const float f = float(fd) * gain;
      if (L >= 0.5f) {
        const float nx = -dy / L * A, ny = dx / L * A;
        quad({s.X0 + nx, s.Y0 + ny, 0, A}, {s.X1 + nx, s.Y1 + ny, 0, A},
             {s.X0 - nx, s.Y0 - ny, 0, -A}, {s.X1 - nx, s.Y1 - ny, 0, -A}, s.R * f, s.G * f,
             s.B * f);
        const float g = pairDot + f;
        dot(s.X0, s.Y0, D, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
        dot(s.X1, s.Y1, D, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
      } else {
        // The beam rests in one place: one brighter dot, and no length to divide by.
        const float g = singleDot + f;
        dot(s.X0, s.Y0, D, s.R * g * 0.55f, s.G * g * 0.55f, s.B * g * 0.55f);
      }
      if (vtx.size() > kFlushVertices) flush(*phos, sigma);
    }
    flush(*phos, sigma);

    const int hw = half->Width(), hh = half->Height();
    const int sw = small[0]->Width(), sh = small[0]->Height();
    if (P.Bloom > 0) {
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
    }
    if (P.Bloom > 0) {
      DrawImageOptions op;
      op.geom.Scale(double(w) / double(sw), double(h) / double(sh));
      op.filter = Filter::Linear;
      op.blend = platform::Blend::Copy;
      scratch->DrawImage(*small[0], op);
    } else {
      scratch->Clear();
    }
  }

  const Uniform u[] = {U1("Exposure", float(P.Exposure)), U1("Bloom", float(P.Bloom)),
                       U1("Energy", Energy)};
  DrawShaderOptions op;
  op.geom.Translate(x, y);
  op.images[0] = phos.get();
  op.images[1] = scratch.get();
  op.uniforms = u;
  dst.DrawRectShader(w, h, *compose, op);
}

}  // namespace vecrender::gpu
