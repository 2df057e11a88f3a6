/*
 * Draws the display lists one after another into one off-screen image, each over a fresh black
 * fill, then reads back what the last one left and encodes it. A setup step that fails returns its
 * text at once, before a file is written.
 */
#include "headless_png.h"

#include "game.h"
#include "platform/image.h"
#include "png_write.h"
#include "vecrender/gpu/gpu.h"
#include "vecrender/params.h"

namespace app {

std::string renderPNG(const std::vector<std::vector<avg::Point>>& lists, int width, int height,
                      const std::string& path) {
  // Created first, so destroyed last: the renderer and the image below are released while their
  // context still exists.
  auto ctx = platform::OffscreenContext::Create();
  if (!ctx.context) return "no off-screen GL context: " + ctx.error;
  if (width > platform::MaxImageSize() || height > platform::MaxImageSize()) {
    return "size above the GPU's limit of " + std::to_string(platform::MaxImageSize());
  }
  auto made = vecrender::gpu::New(vecrender::Defaults());
  if (!made.gpu) return made.error;
  auto screen = platform::Image::New(width, height);
  const picRect r = gameRect(width, height);
  std::vector<avg::Segment> segs;
  std::vector<vecrender::Stroke> strokes;
  for (const auto& list : lists) {
    screen->Fill(0, 0, 0, 1);
    avg::Segments(list, segs);
    listStrokes(segs, r, strokes);
    made.gpu->Draw(*screen, r.ox, r.oy, r.vw, r.vh, strokes, true);
  }
  if (lists.empty()) screen->Fill(0, 0, 0, 1);
  std::vector<uint16_t> pixels;
  screen->ReadPixels(pixels);
  if (!writePNG(path, width, height, pixels)) return "cannot write " + path;
  return {};
}

}  // namespace app
