// F12 on the test cartridge with the real renderer on an off-screen context: the PNG is the
// machine's picture as the beam renderer draws it, without the menu or a message that were on
// the screen when the key was pressed.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "assets/roms.h"
#include "game.h"
#include "game_fixture.h"
#include "platform/image.h"
#include "recorder.h"
#include "vecrender/gpu/gpu.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readPNG(const fs::path& p, int& w, int& h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return {};
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
  w = int(img.width), h = int(img.height);
  return rgb;
}

// An image's pixels in 8-bit RGB, rounded as the PNG writer rounds.
std::vector<uint8_t> rgbOf(const platform::Image& img) {
  std::vector<uint16_t> px;
  img.ReadPixels(px);
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < px.size(); i += 4) {
    for (size_t c = 0; c < 3; c++)
      rgb.push_back(uint8_t((uint32_t(px[i + c]) * 255 + 32767) / 65535));
  }
  return rgb;
}

size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); i++) n += a[i] != b[i];
  return n;
}

TEST(Screenshot, F12WritesThePictureWithoutMenuPauseOrMessage) {
  auto ctx = platform::OffscreenContext::Create();
  ASSERT_TRUE(ctx.context) << ctx.error;
  const fs::path dir = fs::temp_directory_path() / ("dv_shot_" + std::to_string(::getpid()));
  fs::remove_all(dir);

  platform::Host host;
  host.window.focused = true;
  app::game g(host);
  std::unique_ptr<assets::ROMs> roms;
  ASSERT_TRUE(apptest::cartridgeWithRenderer(g, DRAVONEK_CARTRIDGE, roms));
  constexpr int W = 640, H = 480;
  auto screenImage = platform::Image::New(W, H);
  app::imageSurface screen(*screenImage);
  app::recorderOf(g).picturesFolder = (dir / "Dravonek").string();

  auto frame = [&](const platform::Input& in) {
    host.input = in;
    ASSERT_TRUE(g.Update().IsOk());
    g.draw(screen);
  };
  auto press = [](platform::Key k) {
    platform::Input in;
    in.Press(k);
    return in;
  };
  for (int t = 0; t < 90; t++) frame({});

  // The menu open, and paused (P) long after the word's message has gone: the phosphor holds the
  // word then.
  struct {
    const char* what;
    platform::Key key;
    int frames;  // frames after the key, before F12
  } cases[] = {
      {"menu", platform::Key::Escape, 1},
      {"paused", platform::Key::P, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame(press(c.key));
    for (int t = 0; t < c.frames; t++) frame({});
    frame(press(platform::Key::F12));
    ASSERT_EQ(g.toast.rfind("SCREENSHOT ", 0), 0u) << g.toast;
    const std::vector<uint8_t> window = rgbOf(*screenImage);
    app::recorderOf(g).shotWriter.join();

    const fs::path file = dir / "Dravonek" / g.toast.substr(11);
    ASSERT_TRUE(fs::exists(file)) << file;
    int w = 0, h = 0;
    const std::vector<uint8_t> shot = readPNG(file, w, h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);

    // What the renderer draws of the machine's newest picture on its own.
    auto ref = vecrender::gpu::New(g.settings.Params());
    ASSERT_TRUE(ref.gpu) << ref.error;
    ref.gpu->P.Persistence = 0;
    auto refImage = platform::Image::New(W, H);
    refImage->Fill(0, 0, 0, 1);
    const app::picRect r = app::gameRect(W, H);
    ref.gpu->Draw(*refImage, r.ox, r.oy, r.vw, r.vh, g.strokes, true);
    const std::vector<uint8_t> picture = rgbOf(*refImage);

    EXPECT_EQ(differing(shot, picture), 0u);
    // The window showed the menu, or the word and the shot's message: not in the shot.
    EXPECT_GT(differing(shot, window), shot.size() / 1000);
    size_t lit = 0;
    for (uint8_t ch : shot) lit += ch > 64;
    EXPECT_GT(lit, shot.size() / 200);
    frame(press(c.key));  // back to play
    for (int t = 0; t < 130; t++) frame({});
  }
  fs::remove_all(dir);
}

}  // namespace
