// The player's artwork: reading the folder (and every way it can be wrong), fitting it to the
// screen, and the game showing the plain picture with a message when it cannot be read.
#include "artwork.h"

#include <png.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game_fixture.h"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A w x h PNG: opaque grey, with a transparent hole of the given rectangle.
void writeBezel(const fs::path& p, int w, int h, int hx, int hy, int hw, int hh) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* px = &rgba[(size_t(y) * w + x) * 4];
      const bool hole = x >= hx && x < hx + hw && y >= hy && y < hy + hh;
      px[0] = 200, px[1] = 100, px[2] = 50, px[3] = hole ? 0 : 128;
    }
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w), img.height = png_uint_32(h), img.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&img, p.c_str(), 0, rgba.data(), 0, nullptr));
}

constexpr const char* kGoodJSON =
    R"({"image": "bezel.png", "picture": {"x": 40, "y": 20, "width": 160, "height": 120}})";

TEST(Artwork, ReadsTheImageAndItsPictureRectangle) {
  const fs::path dir = apptest::tempDir();
  writeBezel(dir / "bezel.png", 240, 180, 40, 20, 160, 120);
  writeText(dir / "artwork.json", kGoodJSON);
  const app::artworkResult r = app::loadArtwork(dir.string());
  ASSERT_TRUE(r.art) << r.error;
  EXPECT_EQ(r.art->width, 240);
  EXPECT_EQ(r.art->height, 180);
  EXPECT_EQ(r.art->x, 40);
  EXPECT_EQ(r.art->y, 20);
  EXPECT_EQ(r.art->w, 160);
  EXPECT_EQ(r.art->h, 120);
  ASSERT_EQ(r.art->rgba.size(), 240u * 180 * 4);
  // Premultiplied: half-covered 200, 100, 50 is 100, 50, 25; the hole is all zeros.
  EXPECT_EQ(r.art->rgba[0], 100);
  EXPECT_EQ(r.art->rgba[1], 50);
  EXPECT_EQ(r.art->rgba[2], 25);
  EXPECT_EQ(r.art->rgba[3], 128);
  const size_t hole = (size_t(60) * 240 + 100) * 4;
  EXPECT_EQ(r.art->rgba[hole + 0], 0);
  EXPECT_EQ(r.art->rgba[hole + 3], 0);
  fs::remove_all(dir);
}

TEST(Artwork, EveryBrokenFolderSaysWhy) {
  struct Case {
    const char* name;
    const char* json;  // null: no artwork.json
    const char* png;   // what bezel.png holds: "good", "junk", "cut" or null for none
    const char* error;
  } cases[] = {
      {"no json", nullptr, "good", "no artwork.json"},
      {"not JSON", "{\"image\": ", "good", "artwork.json is not JSON"},
      {"no picture", R"({"image": "bezel.png"})", "good", "artwork.json needs image and picture"},
      {"negative x",
       R"({"image": "bezel.png", "picture": {"x": -1, "y": 0, "width": 9, "height": 9}})", "good",
       "picture needs x, y, width and height"},
      {"zero width",
       R"({"image": "bezel.png", "picture": {"x": 0, "y": 0, "width": 0, "height": 9}})", "good",
       "picture needs x, y, width and height"},
      {"path elsewhere",
       R"({"image": "../bezel.png", "picture": {"x": 0, "y": 0, "width": 9, "height": 9}})", "good",
       "image must be a file name in the artwork folder"},
      {"no image", kGoodJSON, nullptr, "cannot read bezel.png"},
      {"not a PNG", kGoodJSON, "junk", "bezel.png is not a PNG"},
      {"cut PNG", kGoodJSON, "cut", "bezel.png is damaged"},
      {"outside",
       R"({"image": "bezel.png", "picture": {"x": 100, "y": 0, "width": 141, "height": 9}})",
       "good", "picture lies outside bezel.png"},
  };
  const fs::path dir = apptest::tempDir();
  writeBezel(dir / "good.png", 240, 180, 40, 20, 160, 120);
  std::ifstream goodFile(dir / "good.png", std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(goodFile)),
                         std::istreambuf_iterator<char>());
  for (const Case& c : cases) {
    fs::remove(dir / "artwork.json");
    fs::remove(dir / "bezel.png");
    if (c.json) writeText(dir / "artwork.json", c.json);
    if (c.png) {
      const std::string what = c.png;
      writeText(dir / "bezel.png", what == "good"  ? good
                                   : what == "cut" ? good.substr(0, good.size() / 2)
                                                   : std::string("not an image at all"));
    }
    const app::artworkResult r = app::loadArtwork(dir.string());
    EXPECT_FALSE(r.art) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
  EXPECT_EQ(app::loadArtwork("").error, "no configuration folder");
  fs::remove_all(dir);
}

TEST(Artwork, FitsTheScreenWithA4By3PictureInItsRectangle) {
  app::artwork a;
  a.width = 1600, a.height = 1200, a.x = 200, a.y = 100, a.w = 1200, a.h = 1000;
  // A screen of the artwork's aspect at half size: the rectangle is 600 x 500, so the 4:3
  // picture is 600 x 450, centred in it.
  app::artworkLayout l = app::layoutArtwork(a, 800, 600);
  EXPECT_DOUBLE_EQ(l.scale, 0.5);
  EXPECT_DOUBLE_EQ(l.ax, 0);
  EXPECT_DOUBLE_EQ(l.ay, 0);
  EXPECT_EQ(l.pw, 600);
  EXPECT_EQ(l.ph, 450);
  EXPECT_EQ(l.px, 100);
  EXPECT_EQ(l.py, 50 + 25);
  // A wider screen: the artwork is centred across it at the full height.
  l = app::layoutArtwork(a, 1000, 600);
  EXPECT_DOUBLE_EQ(l.ax, 100);
  EXPECT_EQ(l.px, 200);
}

class ArtworkGame : public apptest::GameTest {};

TEST_F(ArtworkGame, BrokenArtworkGivesAMessageAndThePlainPicture) {
  g->artDir = (dir / "artwork").string();  // no such folder
  g->settings.Artwork = 100;
  tick();
  EXPECT_EQ(g->toast, "ARTWORK: NO ARTWORK.JSON");
  EXPECT_FALSE(g->art);
  EXPECT_EQ(g->pictureRect(1000, 1000), app::gameRect(1000, 1000));
  // Only once for the level, and again once it has been off.
  g->toast.clear();
  tick();
  EXPECT_TRUE(g->toast.empty());
  g->settings.Artwork = 0;
  tick();
  g->settings.Artwork = 50;
  tick();
  EXPECT_EQ(g->toast, "ARTWORK: NO ARTWORK.JSON");
}

TEST_F(ArtworkGame, ArtworkPlacesThePictureAndTheWindowTakesItsAspect) {
  const fs::path art = dir / "artwork";
  fs::create_directories(art);
  writeBezel(art / "bezel.png", 240, 180, 40, 20, 160, 120);
  writeText(art / "artwork.json", kGoodJSON);
  g->artDir = art.string();
  host.window.width = 800, host.window.height = 800;
  g->settings.Artwork = 100;
  tick();
  ASSERT_TRUE(g->art);
  EXPECT_TRUE(g->toast.empty()) << g->toast;
  EXPECT_EQ(host.window.height, 600) << "240 x 180 at the window's width";
  // On an 800 x 600 screen the artwork is 10/3 as large: the rectangle 533.3 x 400 at 133.3,
  // 66.7, and the picture 533 x 400 centred in it.
  EXPECT_EQ(g->pictureRect(800, 600), (app::picRect{533, 400, 134, 67}));
  apptest::recSurface screen(800, 600);
  g->frameHook(std::vector<avg::Point>{{0, 0, 0, 0}, {10 << 16, 10 << 16, 7, 255}});
  g->draw(screen);
  ASSERT_EQ(rend->calls.size(), 1u);
  EXPECT_EQ(rend->calls[0].x, 134);
  EXPECT_EQ(rend->calls[0].w, 533);
  // Off again: the plain picture.
  g->settings.Artwork = 0;
  tick();
  EXPECT_EQ(g->pictureRect(800, 600), app::gameRect(800, 600));
}

}  // namespace
