#include "window_options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "game_fixture.h"
#include "start_sequence.h"

namespace {

namespace fs = std::filesystem;

std::optional<int> parseWords(app::windowOptions& o, std::vector<const char*> words) {
  words.insert(words.begin(), "dravonek");
  return app::parseWindowArgs(int(words.size()), words.data(), o);
}

TEST(WindowOptions, EachOptionSetsItsField) {
  app::windowOptions o;
  EXPECT_EQ(parseWords(o, {"--fullscreen", "--window-size", "640x480", "--look", "clean lines",
                           "--no-audio", "set.zip"}),
            std::nullopt);
  EXPECT_EQ(o.romPath, "set.zip");
  EXPECT_EQ(o.overrides.Fullscreen, true);
  EXPECT_EQ(o.windowSize, std::make_pair(640, 480));
  EXPECT_TRUE(o.noAudio);
  EXPECT_FALSE(o.testCartridge);
  ASSERT_TRUE(o.overrides.Look);
  EXPECT_EQ(o.overrides.Look->look(), "CLEAN LINES");

  app::windowOptions later;  // the last of --fullscreen and --window counts
  EXPECT_EQ(parseWords(later, {"--fullscreen", "--window", "--test-cartridge"}), std::nullopt);
  EXPECT_EQ(later.overrides.Fullscreen, false);
  EXPECT_TRUE(later.testCartridge);
  EXPECT_EQ(later.romPath, std::nullopt);

  app::windowOptions none;
  EXPECT_EQ(parseWords(none, {}), std::nullopt);
  EXPECT_EQ(none.overrides.Fullscreen, std::nullopt);
  EXPECT_EQ(none.overrides.Look, std::nullopt);
  EXPECT_EQ(none.windowSize, std::nullopt);
}

TEST(WindowOptions, LookNames) {
  for (const char* name : {"vector-monitor", "VECTOR MONITOR", "Vector_Monitor"}) {
    ASSERT_TRUE(app::namedLook(name)) << name;
    EXPECT_EQ(app::namedLook(name)->Glow, 100) << name;
  }
  for (const char* name : {"clean-lines", "CLEAN LINES"}) {
    ASSERT_TRUE(app::namedLook(name)) << name;
    EXPECT_EQ(app::namedLook(name)->Glow, 0) << name;
    EXPECT_EQ(app::namedLook(name)->Width, 70) << name;
  }
  for (const char* name : {"", "custom", "vectormonitor", "clean-lines-"}) {
    EXPECT_FALSE(app::namedLook(name)) << name;
  }
}

// The options hold for the run: start-up puts them over the file's settings, and every save
// writes the file's own values back for them, until the player changes them in the program.
TEST(WindowOptions, ForcedSettingsAreNeverSaved) {
  const fs::path dir = apptest::tempDir();
  const fs::path file = dir / "config" / "dravonek" / "settings.json";
  fs::create_directories(file.parent_path());
  app::Settings mine = app::defaultSettings();
  mine.Glow = 150;
  mine.Trails = 40;
  mine.Brightness = 120;
  ASSERT_TRUE(mine.saveTo(file.string()));

  platform::Host host;
  auto g = std::make_unique<app::game>(host);
  g->audio = std::make_unique<app::audioOut>();
  app::windowOptions o;
  ASSERT_EQ(parseWords(o, {"--fullscreen", "--look", "clean-lines"}), std::nullopt);
  g->overrides = o.overrides;
  app::launchPlaces places;
  places.romSearch = {(dir / "none").string()};
  places.configDir = file.parent_path().string();
  places.settingsFile = file.string();
  auto roms = app::startUp(*g, places);

  // In force for the run: full screen, the clean look's four levels, the player's brightness.
  EXPECT_TRUE(g->settings.Fullscreen);
  EXPECT_TRUE(host.window.fullscreen);
  EXPECT_EQ(g->settings.Glow, 0);
  EXPECT_EQ(g->settings.Trails, 0);
  EXPECT_EQ(g->settings.Dwell, 50);
  EXPECT_EQ(g->settings.Width, 70);
  EXPECT_EQ(g->settings.Brightness, 120);
  // Start-up saved once: the file still holds the player's own values.
  EXPECT_EQ(app::loadSettingsFrom(file.string()), mine);

  // A change the player makes is saved; the forced fields still are not.
  g->settings.Volume = 50;
  g->applySettings();
  app::Settings expected = mine;
  expected.Volume = 50;
  EXPECT_EQ(app::loadSettingsFrom(file.string()), expected);

  // A forced field the player changes in the program is the player's, and saved.
  g->settings.Fullscreen = false;
  g->settings.Width = 90;
  g->applySettings();
  expected.Fullscreen = false;
  expected.Width = 90;
  EXPECT_EQ(app::loadSettingsFrom(file.string()), expected);
  g.reset();
  fs::remove_all(dir);
}

}  // namespace
