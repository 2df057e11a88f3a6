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
#include "vecrender/gpu/lightmap.h"
#include "vecrender/params.h"

namespace vecrender::gpu {

using vecrender::Params;
using vecrender::Stroke;

// The phosphor image holds light at this fraction of nominal, so up to four times full brightness
// accumulates before a channel saturates; the compose step divides it out.
inline constexpr float Energy = 0.25f;

// The phosphor's keep factor is given per display list at 60 lists a second.
inline constexpr double kListPeriod = 1.0 / 60;
// The share of its light the phosphor keeps over `elapsed` seconds: persistence per list period,
// so persistence^(elapsed * 60); all of it over no time, and none without persistence (a
// picture drawn afresh) whatever the time.
float KeepFor(double persistence, double elapsed);

// The fragment programs' sources (GLSL 3.30 bodies for platform::Shader).
struct Sources {
  std::string_view beam, decay, blur, compose;
};
Sources ProgramSources();

class GPU;

// Reference: every pass over the whole picture, as the look is defined. Fast: the same picture
// within a small bound (no channel more than 2/255 off): the phosphor decays only where it holds
// light, the bloom is reduced to quarter size in one pass, blurred with linear fetches and read
// at quarter size by the compose, and the dark parts of the picture are filled black instead of
// composed.
enum class Pipeline : uint8_t { Reference, Fast };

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
  // The same as DrawFrame with one list period (1/60 s) and the strokes for a new frame, and no
  // time and no strokes otherwise.
  void Draw(platform::Image& dst, double x, double y, int w, int h, std::span<const Stroke> strokes,
            bool newFrame);
  // One displayed frame, `elapsed` seconds after the one before: the phosphor decays for that
  // time (it keeps Persistence of its light per 1/60 s), then the strokes are added to it as new
  // light and the bloom is rebuilt. With no time and no strokes the last picture is composed
  // again. Zero sizes as for Draw.
  void DrawFrame(platform::Image& dst, double x, double y, int w, int h,
                 std::span<const Stroke> strokes, double elapsed);

  // The phosphor picture as 16-bit RGBA, top row first (empty before the first frame): what the
  // next frame decays, for comparing the pipelines.
  void ReadPhosphor(std::vector<uint16_t>& rgba) const;

  Params P;                       // read at every Draw
  Pipeline Use = Pipeline::Fast;  // read at every Draw; a change starts a new phosphor picture

  // Wall time of each pass of the last Draw, in milliseconds; measured only while Profile is set,
  // which waits for the GPU after every pass (benchmarks).
  struct PassTimes {
    double decay = 0, strokes = 0, bloomReduce = 0, bloomBlur = 0, effects = 0, bloomEnlarge = 0,
           compose = 0;
  };
  bool Profile = false;
  PassTimes Times;

 private:
  friend NewResult NewWithSources(Params p, const Sources& sources);
  GPU() = default;

  struct Corner {
    float x, y, along, across;
  };
  void ensure(int w, int h, Pipeline p);
  // fast: the fast pipeline's way, lighting the map's tiles and handing the strokes to the GPU
  // in smaller batches.
  void addStrokes(std::span<const Stroke> strokes, double hs, double sigma, bool fast);
  // keep: the share of the phosphor's light kept (1: no decay); change: the phosphor changes.
  void drawReference(platform::Image& dst, double x, double y, std::span<const Stroke> strokes,
                     bool change, float keep, double hs, double sigma);
  void drawFast(platform::Image& dst, double x, double y, std::span<const Stroke> strokes,
                bool change, float keep, double hs, double sigma);
  void lap(double& into);
  void quad(const Corner& c0, const Corner& c1, const Corner& c2, const Corner& c3, float r,
            float g, float b);
  // A dwell dot of beam half-size d, its spot stretched by grow.
  void dot(float cx, float cy, float d, float grow, float r, float g, float b);
  // The halo and the glass's reflection added to the bloom (small[0], border pad) in
  // `scattered`; returns the image the compose reads as the bloom.
  const platform::Image* scatter(int pad, double hs);
  void linearBlur(platform::Image& a, platform::Image& b, int iw, int ih, double sigma);
  bool effects() const { return P.Halo > 0 || P.Glass > 0; }
  void flush(platform::Image& target, double sigma);

  int w = 0, h = 0;
  std::unique_ptr<platform::Image> phos, scratch, half, small[2];
  std::unique_ptr<platform::Shader> beam, blurSh, compose, decaySh;
  std::vector<platform::Vertex> vtx;
  std::vector<uint16_t> idx;
  // The fast pipeline's programs (the linear blur's for 3 to 6 pairs of taps; the compose's
  // without and with the vignette, then the same with the bloom), the picture's lit tiles and the
  // images' pipeline.
  std::unique_ptr<platform::Shader> tapBlurSh[4], tileComposeSh[4], blackSh;
  // The tube's effects: their images and the mean's program.
  std::unique_ptr<platform::Image> eighth, halo[2], mean, meanBlocks, scattered;
  std::unique_ptr<platform::Shader> meanSh, reduceSh;
  lightMap lit, litOther;  // the phosphor image's lit tiles, and the other image's
  Pipeline madeFor = Pipeline::Reference;
  std::vector<platform::Vertex> tileVtx;
  std::vector<uint16_t> tileIdx;
  double lapStart = 0;
};

}  // namespace vecrender::gpu
