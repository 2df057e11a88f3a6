/*
 * Checks the helpers that run before the game exists: where to look for ROMs, the window size, the
 * configuration folder, the text shown for missing ROMs, and reading and writing the NVRAM file.
 * Most take their inputs as arguments and are checked with plain values. The window size and
 * configuration folder also depend on environment variables, which the tests set for the whole
 * process. The NVRAM tests work in a temporary folder of their own.
 */
#include "startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The order is the priority: the user's argument, then the program's folder, the current folder
// and the home folder.
TEST(RomSearch, OrderOfLocations) {
  auto list = app::romSearch(std::string("/my/set"), "/opt/dv", "/home/u");
  EXPECT_EQ(list,
            (std::vector<std::string>{"/my/set", "/opt/dv/dravonek.zip",
                                      "/opt/dv/roms/dravonek.zip", "/opt/dv/roms", "dravonek.zip",
                                      "roms/dravonek.zip", "/home/u/dravonek.zip"}));
  // Unknown program and home folders drop their entries; no argument drops the first.
  EXPECT_EQ(app::romSearch(std::nullopt, "", ""),
            (std::vector<std::string>{"dravonek.zip", "roms/dravonek.zip"}));
  // Only the first argument after the program name is used as a place to search.
  const char* argv[] = {"dravonek", "first", "ignored"};
  auto real = app::romSearch(3, argv);
  ASSERT_GE(real.size(), 4u);
  EXPECT_EQ(real[0], "first");
  EXPECT_EQ(real[1], (fs::path(app::programFolder()) / "dravonek.zip").string());
}

// Leading spaces, a plus sign and trailing text are accepted, but the separator must be a
// lower-case x and both numbers must lie in 1 to 16384. One bad number discards both: "800x0"
// gives 1280 by 960, not 800 by 960.
TEST(WinSize, ParsesWidthByHeight) {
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
  EXPECT_EQ(app::winSize(), std::make_pair(1024, 768));
  ::unsetenv("DRAVONEK_WIN");
  EXPECT_EQ(app::winSize(), std::make_pair(1280, 960));
}

TEST(ConfigFolder, XdgOnlyWhenAbsolute) {
  // Copied into a string at once, because the pointer from getenv may stop being valid when setenv
  // changes the variable.
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
  EXPECT_EQ(app::configFolder(), "/xdg/conf");
  ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);
  EXPECT_EQ(app::configFolder(), "/home/tester/.config");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app::configFolder(), "/home/tester/.config");
  ::unsetenv("HOME");
  EXPECT_EQ(app::configFolder(), "");
  ::setenv("HOME", oldHome.c_str(), 1);
}

// The names are listed in the order given, and the text ends with the last name, without a
// newline.
TEST(MissingMessage, ExactText) {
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
  // Writes n copies of one byte and replaces any earlier file; with n of 0 the file exists but is
  // empty.
  void write(size_t n, uint8_t v) {
    std::ofstream f(path, std::ios::binary);
    for (size_t i = 0; i < n; i++) f.put(static_cast<char>(v));
  }
  // Directory order is unspecified, so a caller that expects more than one name has to sort the
  // result.
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir;
  std::string path;
};

TEST_F(NVRAMFile, OnlyExactly256BytesLoad) {
  for (size_t n : {0u, 255u, 257u, 4096u}) {
    write(n, 0x03);
    EXPECT_FALSE(app::loadNVRAM(path)) << n;
  }
  // The loader keeps the low four bits of each byte: 0xA7 & 0x0F is 0x07.
  write(256, 0xA7);
  auto cells = app::loadNVRAM(path);
  ASSERT_TRUE(cells);
  for (uint8_t c : *cells) EXPECT_EQ(c, 0x07);  // four-bit cells
  EXPECT_FALSE(app::loadNVRAM((dir / "absent").string()));
  EXPECT_FALSE(app::loadNVRAM(dir.string()));  // a folder
}

TEST_F(NVRAMFile, SaveReplacesAtomicallyAndLeavesNoTemporaryFile) {
  // The old file has a length that the loader refuses, so a successful load afterwards can come
  // only from the new contents.
  write(255, 0x01);
  std::array<uint8_t, 256> cells{};
  // The values fit in four bits, so the loader's masking does not alter them and the arrays can be
  // compared directly.
  for (size_t i = 0; i < cells.size(); i++) cells[i] = static_cast<uint8_t>(i & 0x0F);
  ASSERT_TRUE(app::writeFileAtomic(path, cells));
  EXPECT_EQ(listing(), std::vector<std::string>{"nvram.bin"});
  auto back = app::loadNVRAM(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cells);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode also holds the file type, which the mask removes.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(NVRAMFile, FailedSaveKeepsThePreviousFile) {
  write(256, 0x05);
  // The rename cannot replace a folder, so the write fails after the temporary file exists.
  fs::create_directories(dir / "blocked");
  std::array<uint8_t, 256> cells{};
  EXPECT_FALSE(app::writeFileAtomic((dir / "blocked").string(), cells));
  // The parent folders do not exist, and writeFileAtomic fails instead of creating them.
  EXPECT_FALSE(app::writeFileAtomic((dir / "no" / "such" / "nvram.bin").string(), cells));
  auto kept = app::loadNVRAM(path);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[0], 0x05);
  auto names = listing();
  std::sort(names.begin(), names.end());
  // Neither failure may leave a temporary file beside the existing entries.
  EXPECT_EQ(names, (std::vector<std::string>{"blocked", "nvram.bin"}));
}

}  // namespace
