// The whole switch screen compared pixel for pixel with stored pictures. The pictures were drawn
// once and checked by eye against the layout's coordinates; set DIPUI_WRITE_GOLDEN=1 to redraw
// them after a deliberate change of the screen (and check them again).

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dipui/canvas.h"
#include "dipui/screen.h"
#include "switch_screen.h"

namespace {

using dipui::Canvas;

const std::string kDir = DIPUI_GOLDEN_DIR;

std::optional<Canvas> readPNG(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Canvas c(static_cast<int>(img.width), static_cast<int>(img.height));
  if (!png_image_finish_read(&img, nullptr, c.Pix.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return c;
}

bool writePNG(const std::string& path, const Canvas& c) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(c.W);
  img.height = static_cast<png_uint_32>(c.H);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, c.Pix.data(), 0, nullptr) != 0;
}

void expectMatchesGolden(const Canvas& got, const std::string& name) {
  const std::string path = kDir + "/" + name;
  if (std::getenv("DIPUI_WRITE_GOLDEN") != nullptr) {
    ASSERT_TRUE(writePNG(path, got)) << path;
    GTEST_SKIP() << "wrote " << path;
  }
  const std::optional<Canvas> want = readPNG(path);
  ASSERT_TRUE(want.has_value()) << "cannot read " << path;
  ASSERT_EQ(want->W, got.W);
  ASSERT_EQ(want->H, got.H);
  int diffs = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < got.H; y++) {
    for (int x = 0; x < got.W; x++) {
      if (got.At(x, y) == want->At(x, y)) continue;
      if (diffs++ == 0) firstX = x, firstY = y;
    }
  }
  if (diffs > 0) {
    const char* build = std::getenv("DRAVONEK_BUILD_DIR");
    const std::string actual = std::string(build ? build : "/tmp") + "/actual_" + name;
    writePNG(actual, got);
    ADD_FAILURE() << diffs << " pixels differ from " << path << ", first at " << firstX << ","
                  << firstY << "; this drawing is in " << actual;
  }
}

struct Golden : ::testing::Test {
  uint8_t dsw0 = 0x98, dsw1 = 0x02;
  dipui::Screen s = app::switchScreen(dsw0, dsw1, [] {});
  Canvas c;
};

TEST_F(Golden, FactorySettingsNoFocus) {
  s.Draw(c);
  expectMatchesGolden(c, "dips_defaults.png");
}

// Switch 8 of 10D clicked: FREEZE on in the warning colour, "CHANGED", the reminder (frame 0)
// and the focus outline round the switch.
TEST_F(Golden, AfterSwitchClick) {
  ASSERT_TRUE(s.ClickAt(110, 50));
  ASSERT_EQ(dsw0, 0x18);
  s.Frames = 0;
  s.Draw(c);
  expectMatchesGolden(c, "dips_switch_clicked.png");
}

}  // namespace
