/*
 * Covers the program's dealings with the host: where it looks for ROMs and settings, how it reads
 * the window size, how it loads and saves small files, and what it tells the user. Search lists
 * and messages are compared whole, so both order and wording are fixed here. Tests that depend on
 * the environment set the variables themselves and then call the function, while the file tests
 * work in a temporary folder made by their fixture. The report and title tests build an
 * assets::LoadResult by hand, so they need no real ROM set.
 */
#include "host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(RomSearch, OrderOfLocations) {
  auto list = app::romSearch(std::string("/my/set"), "/opt/dv", "/home/u", "/data/dravonek/roms");
  EXPECT_EQ(list, (std::vector<std::string>{"/my/set", "/opt/dv/dravonek.zip",
                                            "/opt/dv/roms/dravonek.zip", "/opt/dv/roms",
                                            "dravonek.zip", "roms/dravonek.zip",
                                            "/home/u/dravonek.zip", "/data/dravonek/roms"}));
  // Unknown program, home and user ROM folders drop their entries; no argument drops the first.
  EXPECT_EQ(app::romSearch(std::nullopt, "", "", ""),
            (std::vector<std::string>{"dravonek.zip", "roms/dravonek.zip"}));
  // Only the first argument after the program name is a ROM place; the second is ignored even
  // though argc counts it.
  const char* argv[] = {"dravonek", "first", "ignored"};
  auto real = app::romSearch(3, argv);
  ASSERT_GE(real.size(), 4u);
  EXPECT_EQ(real[0], "first");
  // The program's real folder differs between build machines, so the expected path is computed.
  // The user ROM folder must come last, after every more specific place.
  EXPECT_EQ(real[1], (fs::path(app::programFolder()) / "dravonek.zip").string());
  EXPECT_EQ(real.back(), app::userRomFolder());
}

TEST(RomSearch, UserRomFolderFollowsXdgDataHome) {
  // Copied into a string at once, because a later setenv may invalidate the pointer that getenv
  // returned.
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(app::userRomFolder(), "/xdg/data/dravonek/roms");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // only an absolute path counts
  EXPECT_EQ(app::userRomFolder(), "/home/tester/.local/share/dravonek/roms");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(app::userRomFolder(), "/home/tester/.local/share/dravonek/roms");
  ::setenv("HOME", oldHome.c_str(), 1);
}

TEST(TestCartridge, InstalledDataFolderThenBuildTree) {
  // Installed: <prefix>/bin/dravonek finds <prefix>/share/dravonek/dravonek-test.zip.
  EXPECT_EQ(app::testCartridgePlaces("/opt/dv/bin"),
            (std::vector<std::string>{"/opt/dv/share/dravonek/dravonek-test.zip",
                                      "/opt/dv/bin/cartridge/dravonek-test.zip"}));
  // With the program's folder unknown there is nothing to build a path from, so the list is empty
  // rather than holding relative paths.
  EXPECT_TRUE(app::testCartridgePlaces("").empty());
}

TEST(WinSize, ParsesWidthByHeight) {
  // Both sides must lie in 1 to 16384, and one bad side drops the pair to 1280x960, so 800x0 does
  // not keep its 800. Leading blanks, a plus sign and trailing text are accepted, but the
  // separator must be a lower-case x. The long numbers check that overflow is refused: 3000000000
  // does not fit a 32-bit int and must not wrap into range.
  struct Case {
    const char* value;
    int w, h;
  } cases[] = {
      {"800x600", 800, 600},       {"1600x1200", 1600, 1200},
      {" 640x 480", 640, 480},     {"+800x600", 800, 600},
      {"800x600junk", 800, 600},   {"16384x16384", 16384, 16384},
      {"800", 1280, 960},          {"0x600", 1280, 960},
      {"-5x600", 1280, 960},       {"800x0", 1280, 960},
      {"800X600", 1280, 960},      {"x600", 1280, 960},
      {"16385x600", 1280, 960},    {"99999999999999999999x5", 1280, 960},
      {"3000000000x2", 1280, 960}, {"", 1280, 960},
      {"text", 1280, 960},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::parseWinSize(c.value), std::make_pair(c.w, c.h)) << c.value;
  }
  EXPECT_EQ(app::parseWinSize(nullptr), std::make_pair(1280, 960));
  ::setenv("DRAVONEK_WIN", "1024x768", 1);
  // The variable is read on every call: the size follows it here and returns to the default once
  // it is unset. A value cached at first use would fail one of the two checks.
  EXPECT_EQ(app::winSize(), std::make_pair(1024, 768));
  ::unsetenv("DRAVONEK_WIN");
  EXPECT_EQ(app::winSize(), std::make_pair(1280, 960));
}

// A DRAVONEK_WIN that is set but refused gives one line naming the value and the size used.
TEST(WinSize, RefusedValueGivesOneWarningLine) {
  // Unset and empty both mean no choice was made, so they take the default size silently. Only a
  // non-empty value that is refused earns a warning.
  struct Case {
    const char* value;
    const char* warning;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"800x600", ""},
      {"abc",
       "dravonek: DRAVONEK_WIN='abc' refused (WIDTHxHEIGHT, each side 1 to 16384); the window "
       "is 1280x960"},
      {"0x0",
       "dravonek: DRAVONEK_WIN='0x0' refused (WIDTHxHEIGHT, each side 1 to 16384); the window "
       "is 1280x960"},
      {"20000x20000",
       "dravonek: DRAVONEK_WIN='20000x20000' refused (WIDTHxHEIGHT, each side 1 to 16384); the "
       "window is 1280x960"},
  };
  for (const Case& c : cases) {
    // Starts with old text so that the accepted cases prove the function clears the string, not
    // merely that it leaves it alone.
    std::string warning = "stale";
    const auto size = app::winSizeChecked(c.value, warning);
    EXPECT_EQ(warning, c.warning) << (c.value ? c.value : "(unset)");
    // The checked variant must agree with parseWinSize on every value; it only adds the warning.
    EXPECT_EQ(size, app::parseWinSize(c.value));
  }
}

TEST(ConfigFolder, XdgOnlyWhenAbsolute) {
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
  EXPECT_EQ(app::configFolder(), "/xdg/conf");
  ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);
  EXPECT_EQ(app::configFolder(), "/home/tester/.config");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app::configFolder(), "/home/tester/.config");
  ::unsetenv("HOME");
  // Without XDG_CONFIG_HOME and HOME there is no folder to name, and the empty string reports
  // that.
  EXPECT_EQ(app::configFolder(), "");
  ::setenv("HOME", oldHome.c_str(), 1);
}

TEST(MissingMessage, ExactText) {
  // Only the first list of the error is filled; the empty second list must add no heading or blank
  // line to the message.
  assets::MissingError e{{"136021-105.1l", "136021-109.4b"}, {}};
  EXPECT_EQ(app::missingMessage(e),
            "Dravonek ROMs not found or incomplete.\n"
            "\n"
            "Put your dravonek.zip (the 'dravonek' ROM set) next to this program.\n"
            "\n"
            "Missing:\n"
            "  136021-105.1l\n"
            "  136021-109.4b");
}

// Gives each test its own empty folder and a path to an nvram.bin that does not exist until the
// test writes it. The process id and test name keep parallel runs apart, and SetUp clears the
// folder first in case an earlier run with the same id left files behind.
class NVRAMFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dravonek-nv-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "nvram.bin").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Opening the stream truncates the file, so each call leaves exactly n bytes whatever was there
  // before.
  void write(size_t n, uint8_t v) {
    std::ofstream f(path, std::ios::binary);
    for (size_t i = 0; i < n; i++) f.put(static_cast<char>(v));
  }
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir;
  std::string path;
};

TEST_F(NVRAMFile, OnlyExactly256BytesLoad) {
  // Sizes just below and just above 256 catch a loader that accepts short files or ignores extra
  // bytes.
  for (size_t n : {0u, 255u, 257u, 4096u}) {
    write(n, 0x03);
    EXPECT_FALSE(app::loadNVRAM(path)) << n;
  }
  write(256, 0xA7);
  auto cells = app::loadNVRAM(path);
  ASSERT_TRUE(cells);
  // The upper half of each byte is dropped on loading: 0xA7 & 0x0F is 0x07.
  for (uint8_t c : *cells) EXPECT_EQ(c, 0x07);  // four-bit cells
  EXPECT_FALSE(app::loadNVRAM((dir / "absent").string()));
  EXPECT_FALSE(app::loadNVRAM(dir.string()));  // a folder
}

// A regular file's bytes up to the limit, whatever the file's size is against it (the buffer
// follows the file, not the limit); nothing for a folder or a file that is not there.
TEST_F(NVRAMFile, RegularFilesReadUpToTheLimit) {
  // The third number is the smaller of size and limit. The 1 GiB limit with a 9000-byte file is
  // the row where a buffer sized by the limit would be wasteful.
  struct {
    size_t size, limit, want;
  } cases[] = {
      {0, 10, 0},
      {5, 10, 5},
      {10, 10, 10},
      {11, 10, 10},
      {300, 0, 0},
      {9000, 4096, 4096},
      {9000, size_t{1} << 30, 9000},
      {70000, 65536, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, limit " << c.limit);
    {
      // The inner block closes the stream, which flushes the bytes before readRegularFile opens
      // the same path.
      std::ofstream f(path, std::ios::binary);
      for (size_t i = 0; i < c.size; i++) f.put(static_cast<char>(i * 7));
    }
    const auto got = app::readRegularFile(path, c.limit);
    // An empty result is still a result: size 0 or limit 0 gives a value holding no bytes, unlike
    // the folder and the absent file below.
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), c.want);
    // The byte pattern wraps modulo 256, for example 37 * 7 = 259 gives 3, so shifted or repeated
    // blocks show up as mismatches.
    for (size_t i = 0; i < c.want; i++) ASSERT_EQ((*got)[i], static_cast<uint8_t>(i * 7)) << i;
  }
  EXPECT_FALSE(app::readRegularFile(dir.string(), 100));
  EXPECT_FALSE(app::readRegularFile((dir / "absent").string(), 100));
}

TEST_F(NVRAMFile, SaveReplacesAtomicallyAndLeavesNoTemporaryFile) {
  // The old file has 255 bytes, a size loadNVRAM refuses, so a successful load afterwards can only
  // come from the new contents.
  write(255, 0x01);
  std::array<uint8_t, 256> cells{};
  // Values stay within four bits because loadNVRAM masks the rest; with larger ones the round trip
  // below would not compare equal.
  for (size_t i = 0; i < cells.size(); i++) cells[i] = static_cast<uint8_t>(i & 0x0F);
  ASSERT_TRUE(app::writeFileAtomic(path, cells));
  EXPECT_EQ(listing(), std::vector<std::string>{"nvram.bin"});
  auto back = app::loadNVRAM(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cells);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A rename keeps the mode of the file being renamed, so the temporary file must already have
  // 0644 when it takes the final name.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(NVRAMFile, FailedSaveKeepsThePreviousFile) {
  write(256, 0x05);
  // The rename cannot replace a folder, so the write fails after the temporary file exists.
  fs::create_directories(dir / "blocked");
  std::array<uint8_t, 256> cells{};
  EXPECT_FALSE(app::writeFileAtomic((dir / "blocked").string(), cells));
  // Here the parent folder is missing, so the save fails before any file can be created; missing
  // folders are not made.
  EXPECT_FALSE(app::writeFileAtomic((dir / "no" / "such" / "nvram.bin").string(), cells));
  auto kept = app::loadNVRAM(path);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[0], 0x05);
  auto names = listing();
  // Directory iteration has no defined order, so the names are sorted before comparing. A leftover
  // temporary file would appear as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blocked", "nvram.bin"}));
}

}  // namespace

namespace {

// Builds a failed load whose one missing ROM matches kPartMessage, so tests vary just the places
// tried and the unreadable archives.
assets::LoadResult incomplete(std::vector<assets::placeResult> places,
                              std::vector<std::string> unreadable) {
  assets::LoadResult r;
  r.error = assets::MissingError{{"136021-105.1l"}, {}};
  r.Places = std::move(places);
  r.Unreadable = std::move(unreadable);
  return r;
}

const char* kPartMessage =
    "Dravonek ROMs not found or incomplete.\n"
    "\n"
    "Put your dravonek.zip (the 'dravonek' ROM set) next to this program.\n"
    "\n"
    "Missing:\n"
    "  136021-105.1l";

// Opens with two newlines: one ends the last searched place, the other leaves a blank line before
// the closing advice.
const char* kReportEnd =
    "\n"
    "\n"
    "You can also put the files (or dravonek.zip) in\n"
    "  /data/dravonek/roms\n"
    "\n"
    "scripts/run.sh with no argument, or dravonek --test-cartridge, runs the bundled\n"
    "test cartridge.";

TEST(MissingReport, TheMessageThenWhatWasTried) {
  using assets::placeState;
  // A given path that is not there, an unreadable archive, the places in search order.
  auto r = incomplete({{"/no/such", placeState::absent},
                       {"/opt/dv/roms", placeState::read},
                       {"dravonek.zip", placeState::unreadable},
                       {"/data/dravonek/roms", placeState::absent}},
                      {"/opt/dv/roms/old.zip", "dravonek.zip"});
  // The first flag says the user gave the first place, which earns it a "no such file or folder"
  // line. The last place is absent too but was not given, so it shows up only in the searched
  // list.
  EXPECT_EQ(app::missingReport(r, true, "/data/dravonek/roms", true),
            std::string(kPartMessage) +
                "\n"
                "\n"
                "no such file or folder: /no/such\n"
                "unreadable zip archive: /opt/dv/roms/old.zip\n"
                "unreadable zip archive: dravonek.zip\n"
                "\n"
                "Searched, in this order:\n"
                "  /no/such  (not there)\n"
                "  /opt/dv/roms  (read)\n"
                "  dravonek.zip  (unreadable)\n"
                "  /data/dravonek/roms  (not there)" +
                kReportEnd);
  // The same first place not given on the command line is only one of the places.
  auto quiet = incomplete({{"dravonek.zip", placeState::absent}}, {});
  EXPECT_EQ(app::missingReport(quiet, false, "/data/dravonek/roms", true),
            std::string(kPartMessage) +
                "\n"
                "\n"
                "Searched, in this order:\n"
                "  dravonek.zip  (not there)" +
                kReportEnd);
  // An installed program has no scripts/run.sh beside it.
  const std::string installed = app::missingReport(quiet, false, "/data/dravonek/roms", false);
  const std::string end = "\n\ndravonek --test-cartridge runs the bundled test cartridge.";
  // Guards the subtraction below: with a shorter report it would wrap around and substr would
  // throw instead of failing cleanly.
  ASSERT_GE(installed.size(), end.size());
  EXPECT_EQ(installed.substr(installed.size() - end.size()), end);
  EXPECT_EQ(installed.find("scripts/run.sh"), std::string::npos) << installed;
}

// Lays out a build tree with a cartridge file at the second path that testCartridgePlaces returns
// for the bin folder. Its single byte is no real archive, as the title depends on where the ROMs
// were found and not on their contents.
class Title : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("dravonek-title-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin" / "cartridge");
    std::ofstream(dir / "bin" / "cartridge" / "dravonek-test.zip") << "x";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Title, NamesWhatRuns) {
  const auto places = app::testCartridgePlaces((dir / "bin").string());
  assets::LoadResult r;
  // A null roms pointer means nothing was loaded, so the title is the bare name.
  EXPECT_EQ(app::windowTitle(r, places), "Dravonek");  // nothing runs
  r.roms = std::make_unique<assets::ROMs>();
  // The cartridge under another spelling of its path is still the cartridge.
  r.Found.fill((dir / "bin" / "." / "cartridge" / "dravonek-test.zip").string());
  EXPECT_EQ(app::windowTitle(r, places), "Dravonek \u2014 test cartridge");
  r.Found.fill("/home/u/dravonek.zip");
  // Every entry of Found holds the same path here, and the title names it once rather than once
  // per ROM.
  EXPECT_EQ(app::windowTitle(r, places), "Dravonek \u2014 ROM set from /home/u/dravonek.zip");
  // A set pooled from two places names both, in the table's order.
  r.Found[0] = "/sets/first";
  // Only entry 0 was changed; the others still hold the home path, so two distinct places remain,
  // listed by first appearance.
  EXPECT_EQ(app::windowTitle(r, places),
            "Dravonek \u2014 ROM set from /sets/first, /home/u/dravonek.zip");
}

}  // namespace
