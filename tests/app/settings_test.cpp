/*
 * Checks how player settings travel between JSON text, the app::Settings structure, its named
 * looks and the renderer's parameters. The file tests give each test its own temporary folder, put
 * text there, load it and compare the levels, or save a structure and compare the bytes on disk.
 * Between them they fix the file format exactly: key order, indentation, which keys are left out,
 * and how bad or missing values fall back. The later tests need no file and build Settings in
 * memory to check look names, clamping and the conversion to vecrender::Params.
 */
#include "settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Gives each test a private folder. The process id and the test name are both in the folder's
// name, so tests running side by side in separate processes do not share files. SetUp only names
// the settings file and does not create it, so a test starts with no file until it writes or saves
// one.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dv_settings_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left, since a stale
    // settings.json would change what the first load sees.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "settings.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is a temporary that dies at the end of the statement, so the text is flushed and
  // closed before the next line can load it.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Returns the raw bytes, with no newline translation, so that exact comparisons hold. A missing
  // file gives an empty string rather than an error.
  std::string read() {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  fs::path dir;
  std::string path;
};

// Groups the nine percentage levels so that one comparison covers them all. The tests fill it by
// position, so the field order here must match levelsOf and each expected list: in {100, 0, 100,
// ...} the 0 is Glow.
struct Levels {
  int Brightness, Glow, Trails, Dwell, Width, Volume, Speech, Effects, MouseSpeed;
};
Levels levelsOf(const app::Settings& s) {
  return {s.Brightness, s.Glow,   s.Trails,  s.Dwell,     s.Width,
          s.Volume,     s.Speech, s.Effects, s.MouseSpeed};
}
bool operator==(const Levels& a, const Levels& b) {
  return a.Brightness == b.Brightness && a.Glow == b.Glow && a.Trails == b.Trails &&
         a.Dwell == b.Dwell && a.Width == b.Width && a.Volume == b.Volume && a.Speech == b.Speech &&
         a.Effects == b.Effects && a.MouseSpeed == b.MouseSpeed;
}
// GoogleTest uses this to print both sides of a failed comparison as numbers in field order;
// without it the structure would be shown as raw bytes.
std::ostream& operator<<(std::ostream& o, const Levels& l) {
  return o << l.Brightness << ' ' << l.Glow << ' ' << l.Trails << ' ' << l.Dwell << ' ' << l.Width
           << ' ' << l.Volume << ' ' << l.Speech << ' ' << l.Effects << ' ' << l.MouseSpeed;
}

// Each row is one file text and the complete result of loading it, so a row also proves that the
// levels it does not mention stay at 100. A negative volume counts as no volume: "volume": -3
// yields 100 for all three sound levels, not 0, although clamp() on its own turns -1 into 0.
TEST_F(SettingsFile, LoadCases) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    // The levels after clamping. In the row with huge integers, dwell is 18446744073709551615, the
    // largest unsigned 64-bit value, and must end at the upper limit 200; read as a signed number
    // it would be -1 and end at 0.
    Levels want;
    // Only JSON true sets a flag, so the row with "invert_y": 1 expects false here.
    bool invertY, fullscreen;
  } cases[] = {
      {"no file", nullptr, {100, 100, 100, 100, 100, 100, 100, 100, 100}, false, false},
      {"empty object", "{}", {100, 100, 100, 100, 100, 100, 100, 100, 100}, false, false},
      {"clamped low and high",
       R"({"brightness": 5, "width": 0, "trails": 301, "mouse_speed": 1000, "volume": -3})",
       {10, 100, 300, 100, 50, 100, 100, 100, 300},
       false,
       false},
      // Without "volume" the three sound levels come back as a set of defaults.
      {"no volume",
       R"({"speech": 50, "effects": 0})",
       {100, 100, 100, 100, 100, 100, 100, 100, 100},
       false,
       false},
      // With "volume", an absent "speech" keeps its marker and clamps to 0.
      {"volume without speech",
       R"({"volume": 80, "effects": 30})",
       {100, 100, 100, 100, 100, 80, 0, 30, 100},
       false,
       false},
      {"no mouse speed",
       R"({"volume": 100, "speech": 100, "effects": 100, "glow": 0})",
       {100, 0, 100, 100, 100, 100, 100, 100, 100},
       false,
       false},
      {"flags",
       R"({"invert_y": true, "fullscreen": true})",
       {100, 100, 100, 100, 100, 100, 100, 100, 100},
       true,
       true},
      // A field of the wrong type is skipped alone; the others still load.
      {"wrong types",
       R"({"glow": "40", "dwell": 12.5, "invert_y": 1, "width": 150})",
       {100, 100, 100, 100, 150, 100, 100, 100, 100},
       false,
       false},
      // Integers are read at 64 bits and then clamped.
      {"huge integers",
       R"({"mouse_speed": 99999999999999, "glow": -99999999999999, "dwell": 18446744073709551615})",
       {100, 0, 100, 200, 100, 100, 100, 100, 300},
       false,
       false},
      {"invalid json",
       R"({"glow": 40, "fullscreen": true)",
       {100, 100, 100, 100, 100, 100, 100, 100, 100},
       false,
       false},
      {"not an object", "[1, 2, 3]", {100, 100, 100, 100, 100, 100, 100, 100, 100}, false, false},
      {"unknown keys",
       R"({"Glow": 3, "extra": {"glow": 4}, "trails": 7})",
       {100, 100, 7, 100, 100, 100, 100, 100, 100},
       false,
       false},
  };
  for (const Case& c : cases) {
    // All rows share one path. Removing the file first keeps the text of the previous row from
    // being loaded by a row whose text is nullptr.
    fs::remove(path);
    if (c.text) write(c.text);
    app::Settings s = app::loadSettingsFrom(path);
    EXPECT_EQ(levelsOf(s), c.want) << c.name;
    EXPECT_EQ(s.InvertY, c.invertY) << c.name;
    EXPECT_EQ(s.Fullscreen, c.fullscreen) << c.name;
    // No row mentions a switch bank, so both optionals must stay empty. An empty bank is different
    // from a bank holding 0.
    EXPECT_FALSE(s.DSW0) << c.name;
    EXPECT_FALSE(s.DSW1) << c.name;
  }
  // No configuration folder: the defaults.
  EXPECT_EQ(app::loadSettingsFrom(""), app::defaultSettings());
}

// The keys after the older ones at their defaults: the yoke's tuning, then one binding per
// action, keys by SDL's scancode names and pad buttons by SDL's button names, then rewind and
// run-ahead.
constexpr const char* kDefaultControlsText =
    "  \"stick_dead_zone\": 0,\n"
    "  \"stick_response\": \"linear\",\n"
    "  \"stick_sensitivity\": 100,\n"
    "  \"invert_x\": false,\n"
    "  \"key_yoke_speed\": 100,\n"
    "  \"key_yoke_centring\": 100,\n"
    "  \"yoke_stick\": \"left\",\n"
    "  \"bind_yoke_up\": {\"keys\": [\"Up\", \"W\"], \"pad\": []},\n"
    "  \"bind_yoke_down\": {\"keys\": [\"Down\", \"S\"], \"pad\": []},\n"
    "  \"bind_yoke_left\": {\"keys\": [\"Left\", \"A\"], \"pad\": []},\n"
    "  \"bind_yoke_right\": {\"keys\": [\"Right\", \"D\"], \"pad\": []},\n"
    "  \"bind_fire_1\": {\"keys\": [\"Z\", \"Space\", \"Left Ctrl\", \"Mouse Left\"], "
    "\"pad\": [\"a\", \"righttrigger\", \"start\"]},\n"
    "  \"bind_fire_2\": {\"keys\": [\"X\", \"Left Alt\", \"Mouse Right\"], "
    "\"pad\": [\"b\", \"lefttrigger\"]},\n"
    "  \"bind_fire_3\": {\"keys\": [\"C\"], \"pad\": [\"x\"]},\n"
    "  \"bind_fire_4\": {\"keys\": [\"V\", \"Mouse Middle\"], \"pad\": [\"y\"]},\n"
    "  \"bind_coin_1\": {\"keys\": [\"5\", \"6\"], \"pad\": [\"back\"]},\n"
    "  \"bind_coin_2\": {\"keys\": [], \"pad\": []},\n"
    "  \"bind_test\": {\"keys\": [\"F1\"], \"pad\": []},\n"
    "  \"bind_service\": {\"keys\": [\"9\"], \"pad\": []},\n"
    "  \"bind_tilt\": {\"keys\": [], \"pad\": []},\n"
    "  \"bind_menu\": {\"keys\": [\"Escape\", \"Tab\"], \"pad\": [\"rightshoulder\"]},\n"
    "  \"bind_look\": {\"keys\": [\"F2\"], \"pad\": []},\n"
    "  \"bind_frame_rate\": {\"keys\": [\"F3\"], \"pad\": []},\n"
    "  \"bind_full_screen\": {\"keys\": [\"F11\"], \"pad\": []},\n"
    "  \"bind_invert_y\": {\"keys\": [\"I\"], \"pad\": []},\n"
    "  \"bind_pause\": {\"keys\": [\"P\"], \"pad\": []},\n"
    "  \"bind_reset\": {\"keys\": [\"F4\"], \"pad\": []},\n"
    "  \"bind_fast_forward\": {\"keys\": [\"`\"], \"pad\": []},\n"
    "  \"bind_save_state\": {\"keys\": [\"F5\"], \"pad\": []},\n"
    "  \"bind_load_state\": {\"keys\": [\"F7\"], \"pad\": []},\n"
    "  \"bind_next_slot\": {\"keys\": [\"F6\"], \"pad\": []},\n"
    "  \"bind_rewind\": {\"keys\": [\"Backspace\"], \"pad\": [\"leftshoulder\"]},\n"
    "  \"rewind\": true,\n"
    "  \"rewind_seconds\": 120,\n"
    "  \"run_ahead\": 0\n";

// Compares every byte, including the two-space indent, the key order and the lack of a newline
// after the closing brace. It also shows what a default file omits: the switch banks and the
// picture options such as halo do not appear.
TEST_F(SettingsFile, ExactTextOfDefaults) {
  ASSERT_TRUE(app::defaultSettings().saveTo(path));
  EXPECT_EQ(read(),
            "{\n"
            "  \"brightness\": 100,\n"
            "  \"glow\": 100,\n"
            "  \"trails\": 100,\n"
            "  \"dwell\": 100,\n"
            "  \"width\": 100,\n"
            "  \"volume\": 100,\n"
            "  \"speech\": 100,\n"
            "  \"effects\": 100,\n"
            "  \"mouse_speed\": 100,\n"
            "  \"invert_y\": false,\n"
            "  \"fullscreen\": false,\n" +
                std::string(kDefaultControlsText) + "}");
  // The mask drops everything but the permission bits; the file must be writable by its owner and
  // readable by everyone.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
}

// The switch banks are optional values that the file may carry. One that was loaded must be
// written back unchanged, between "fullscreen" and the stick keys, and one that was absent must
// not appear in the saved text.
TEST_F(SettingsFile, SwitchBanksKeptThroughLoadAndSave) {
  write(R"({"brightness": 150, "volume": 20, "speech": 30, "effects": 40, "mouse_speed": 250,
            "invert_y": true, "dsw0": 152})");
  app::Settings s = app::loadSettingsFrom(path);
  ASSERT_TRUE(s.DSW0);
  EXPECT_EQ(*s.DSW0, 152);
  EXPECT_FALSE(s.DSW1);
  ASSERT_TRUE(s.saveTo(path));
  EXPECT_EQ(read(),
            "{\n"
            "  \"brightness\": 150,\n"
            "  \"glow\": 100,\n"
            "  \"trails\": 100,\n"
            "  \"dwell\": 100,\n"
            "  \"width\": 100,\n"
            "  \"volume\": 20,\n"
            "  \"speech\": 30,\n"
            "  \"effects\": 40,\n"
            "  \"mouse_speed\": 250,\n"
            "  \"invert_y\": true,\n"
            "  \"fullscreen\": false,\n"
            "  \"dsw0\": 152,\n" +
                std::string(kDefaultControlsText) + "}");
  // Both banks, and null making one absent again.
  s.DSW1 = 2;
  ASSERT_TRUE(s.saveTo(path));
  // Compares the whole structure, so a field that is saved but not loaded, or the reverse, shows
  // up here.
  EXPECT_EQ(app::loadSettingsFrom(path), s);
  app::Settings t = app::defaultSettings();
  t.DSW0 = 5;
  // Decoding works on top of an existing structure. DSW0 goes in as 5, and null empties it instead
  // of being skipped like a value of the wrong type.
  app::decodeSettings(R"({"dsw0": null, "dsw1": 7})", t);
  EXPECT_FALSE(t.DSW0);
  ASSERT_TRUE(t.DSW1);
  EXPECT_EQ(*t.DSW1, 7);
}

// The picture options come after every earlier key, each only when not at its default, read
// back as written and clamped to their ranges.
TEST_F(SettingsFile, PictureOptionsAfterTheOtherKeys) {
  app::Settings s = app::defaultSettings();
  s.DSW1 = 3;
  s.Halo = 150;
  s.Artwork = 40;
  s.BeamTiming = true;
  ASSERT_TRUE(s.saveTo(path));
  const std::string text = read();
  // Then the rewind and run-ahead keys, which came after them.
  const std::string tail =
      "  \"halo\": 150,\n  \"artwork\": 40,\n  \"beam_timing\": true,\n  \"rewind\": true,\n"
      "  \"rewind_seconds\": 120,\n  \"run_ahead\": 0\n}";
  // The sizes are unsigned, so with a shorter text the subtraction below would wrap to a huge
  // offset and substr would throw. Stopping here gives a readable failure.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  // If "dsw1" were missing, find would return npos, the largest value, and the comparison would
  // fail as it should. The tail check above has already proved that "halo" is present.
  EXPECT_LT(text.find("\"dsw1\": 3"), text.find("\"halo\""));
  EXPECT_EQ(text.find("defocus"), std::string::npos) << "0 is off and not written";
  EXPECT_EQ(app::loadSettingsFrom(path), s);
  // Covers both ends of the ranges: 999 drops to 200, -4 rises to 0, 60 passes unchanged, and
  // artwork has the lower limit of 100, so 101 is cut by one.
  write(R"({"defocus": 999, "halo": -4, "glass": 60, "artwork": 101, "beam_timing": 1})");
  const app::Settings t = app::loadSettingsFrom(path);
  EXPECT_EQ(t.Defocus, 200);
  EXPECT_EQ(t.Halo, 0);
  EXPECT_EQ(t.Glass, 60);
  EXPECT_EQ(t.Artwork, 100);
  EXPECT_FALSE(t.BeamTiming) << "only true or false is a flag";
}

// Saves twice to the same path, first where neither folder exists and then over the existing file.
// Glow changes from 7 to 8 in between, so reading 8 proves that the second save took effect.
TEST_F(SettingsFile, SaveCreatesTheFolderAndReplacesTheFile) {
  const std::string nested = (dir / "a" / "b" / "settings.json").string();
  app::Settings s;
  s.Glow = 7;
  ASSERT_TRUE(s.saveTo(nested));
  EXPECT_EQ(fs::status(dir / "a" / "b").permissions() & fs::perms::all, fs::perms(0755));
  s.Glow = 8;
  ASSERT_TRUE(s.saveTo(nested));
  EXPECT_EQ(app::loadSettingsFrom(nested).Glow, 8);
  // Only the file itself is left in the folder: no temporary file survives.
  int n = 0;
  for (auto& e : fs::directory_iterator(dir / "a" / "b")) {
    (void)e;
    n++;
  }
  EXPECT_EQ(n, 1);
  // With an empty path there is nowhere to write, and the save reports this by returning false.
  EXPECT_FALSE(s.saveTo(""));
}

// The look is a name worked out from the current levels, not a stored choice, so changing one
// level can change it and restoring the level brings the name back.
TEST(SettingsLook, Names) {
  app::Settings s;
  EXPECT_EQ(s.look(), "VECTOR MONITOR");
  EXPECT_EQ(app::cleanSettings(s).look(), "CLEAN LINES");
  s.Glow = 40;
  EXPECT_EQ(s.look(), "CUSTOM");
  s.Glow = 100;
  // Glow is back at 100, so Width is the only level that differs from the defaults. Matching the
  // clean look in one level is not enough for its name.
  s.Width = 70;  // one level of the clean look alone
  EXPECT_EQ(s.look(), "CUSTOM");
  // Brightness is the player's own: either look keeps its name at any brightness.
  for (int brightness : {10, 150, 200}) {
    app::Settings c = app::cleanSettings(app::Settings{});
    c.Brightness = brightness;
    EXPECT_EQ(c.look(), "CLEAN LINES") << brightness;
    app::Settings m;
    m.Brightness = brightness;
    EXPECT_EQ(m.look(), "VECTOR MONITOR") << brightness;
  }
  // The sound levels and flags play no part.
  app::Settings v;
  v.Volume = 0;
  v.InvertY = true;
  v.MouseSpeed = 20;
  EXPECT_EQ(v.look(), "VECTOR MONITOR");
  // The tube's effects make the third look, or a custom one; the artwork is the player's own.
  app::Settings a = app::arcadeSettings(app::Settings{});
  EXPECT_EQ(a.look(), "ARCADE TUBE");
  a.Artwork = 100;
  a.BeamTiming = true;
  EXPECT_EQ(a.look(), "ARCADE TUBE");
  a.Glass = 0;
  EXPECT_EQ(a.look(), "CUSTOM");
  // The sound and flag changes above left the name alone, so Defocus by itself turns it to CUSTOM.
  v.Defocus = 10;
  EXPECT_EQ(v.look(), "CUSTOM");
}

// The structure is filled by position: nine levels, two flags, the two switch banks and a last
// member left empty. The lower limits are not all 0: Brightness stops at 10, Width at 50 and
// MouseSpeed at 20. At the top, Trails and MouseSpeed reach 300 and the others 200.
TEST(SettingsClamp, EveryLevelToItsRange) {
  app::Settings lo{-1, -1, -1, -1, -1, -1, -1, -1, -1, true, true, 999, -5, {}};
  lo.clamp();
  EXPECT_EQ(levelsOf(lo), (Levels{10, 0, 0, 0, 50, 0, 0, 0, 20}));
  EXPECT_EQ(*lo.DSW0, 999);  // switch values untouched
  EXPECT_EQ(*lo.DSW1, -5);
  app::Settings hi{999, 999, 999, 999, 999, 999, 999, 999, 999, false, false, {}, {}, {}};
  hi.clamp();
  EXPECT_EQ(levelsOf(hi), (Levels{200, 200, 300, 200, 200, 200, 200, 200, 300}));
}

// Settings at their defaults must give the renderer's own defaults, so an untouched setup looks as
// vecrender intends. The second half compares with literal numbers, which catches a change to a
// default that the first half would miss because both sides would move together.
TEST(SettingsParams, FromLevels) {
  app::Settings s;
  vecrender::Params p = s.Params();
  vecrender::Params d = vecrender::Defaults();
  EXPECT_DOUBLE_EQ(p.BeamWidth, d.BeamWidth);
  EXPECT_DOUBLE_EQ(p.Gain, d.Gain);
  EXPECT_DOUBLE_EQ(p.DotGain, d.DotGain);
  EXPECT_DOUBLE_EQ(p.SpeedDim, d.SpeedDim);
  EXPECT_DOUBLE_EQ(p.Persistence, d.Persistence);
  EXPECT_DOUBLE_EQ(p.Bloom, d.Bloom);
  EXPECT_DOUBLE_EQ(p.BloomRadius, d.BloomRadius);
  EXPECT_DOUBLE_EQ(p.Exposure, d.Exposure);

  // Takes levels at the ends of their ranges: Width and Brightness at their lowest, Trails and
  // Glow at their highest, and Dwell at 0, which must remove the dot gain entirely.
  s.Width = 50;
  s.Trails = 300;
  s.Brightness = 10;
  s.Dwell = 0;
  s.Glow = 200;
  p = s.Params();
  EXPECT_DOUBLE_EQ(p.BeamWidth, 0.55);
  EXPECT_DOUBLE_EQ(p.Persistence, 0.54);
  EXPECT_DOUBLE_EQ(p.Gain, 0.17);
  EXPECT_DOUBLE_EQ(p.DotGain, 0.0);
  EXPECT_DOUBLE_EQ(p.Bloom, 1.5);
  EXPECT_DOUBLE_EQ(p.SpeedDim, 0.35);
  EXPECT_DOUBLE_EQ(p.BloomRadius, 7.0);
  EXPECT_DOUBLE_EQ(p.Exposure, 1.4);
  EXPECT_DOUBLE_EQ(p.Defocus, 0);
  // These three levels are plain percentages: 150 becomes 1.5, 50 becomes 0.5 and 200 becomes 2.
  s.Defocus = 150;
  s.Halo = 50;
  s.Glass = 200;
  p = s.Params();
  EXPECT_DOUBLE_EQ(p.Defocus, 1.5);
  EXPECT_DOUBLE_EQ(p.Halo, 0.5);
  EXPECT_DOUBLE_EQ(p.Glass, 2);
}

}  // namespace
