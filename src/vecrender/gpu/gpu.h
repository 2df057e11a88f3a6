// The beam renderer: draws line strokes as a vector monitor shows them - a Gaussian beam profile,
// brighter dwell dots where the beam rests at the ends, long fast lines dimmer than short ones, a
// decaying phosphor trace of earlier frames and a blurred bloom.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"
#include "vecrender/params.h"

namespace vecrender::gpu {

using vecrender::Params;
using vecrender::Stroke;

// The phosphor image holds light at this fraction of nominal, so up to four times full brightness
// accumulates before a channel saturates; the compose step divides it out.
inline constexpr float Energy = 0.25f;

// The fragment programs' sources (GLSL 3.30 bodies for platform::Shader).
struct Sources {
  std::string_view beam, decay, blur, compose;
};
Sources ProgramSources();

class GPU;

struct NewResult {
  std::unique_ptr<GPU> gpu;  // null on failure
  std::string error;         // the first compile error
};

// Compiles the programs in the order beam, decay, blur, compose. No image is made before the first
// Draw. Needs a current GL context.
NewResult New(Params p);
// The same with other program sources (for checking how compile failures are reported).
NewResult NewWithSources(Params p, const Sources& sources);

class GPU {
 public:
  // Draws the picture of size w x h with its top left corner at (x, y) of dst. With newFrame the
  // phosphor decays, the strokes are drawn into it and the bloom is rebuilt; without, the strokes
  // are ignored and the last picture is composed again. A picture of zero width or height is not
  // drawn at all (nothing is allocated and the phosphor is kept).
  void Draw(platform::Image& dst, double x, double y, int w, int h, std::span<const Stroke> strokes,
            bool newFrame);

  Params P;  // read at every Draw

 private:
  friend NewResult NewWithSources(Params p, const Sources& sources);
  GPU() = default;

  struct Corner {
    float x, y, along, across;
  };
  void ensure(int w, int h);
  void quad(const Corner& c0, const Corner& c1, const Corner& c2, const Corner& c3, float r,
            float g, float b);
  void dot(float cx, float cy, float d, float r, float g, float b);
  void flush(platform::Image& target, double sigma);

  int w = 0, h = 0;
  std::unique_ptr<platform::Image> phos, scratch, half, small[2];
  std::unique_ptr<platform::Shader> beam, blurSh, compose, decaySh;
  std::vector<platform::Vertex> vtx;
  std::vector<uint16_t> idx;
};

}  // namespace vecrender::gpu
