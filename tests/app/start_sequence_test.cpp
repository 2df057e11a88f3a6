/*
 * Runs app::startUp against temporary folders and checks the state in which it leaves the game.
 * The fixture supplies the paths and a game without a machine; each test fills in the ROM places
 * and any saved files, then calls startUp. With a complete set the game gets a machine, saved
 * NVRAM and settings; without one it keeps only an error message to draw. The ROM set is
 * generated, with contents forged to match the checksums in assets::romTable.
 */
#include "start_sequence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "crc_forge.h"
#include "game_fixture.h"
#include "host_files.h"

namespace {

namespace fs = std::filesystem;
using apptest::recRenderer;

void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A folder holding a complete set: each table file forged to its CRC.
void writeCompleteSet(const fs::path& folder) {
  fs::create_directories(folder);
  // Fixed seeds, one for each row, make the files the same on every run yet different from each
  // other.
  uint32_t seed = 7;
  for (const auto& row : assets::romTable) {
    std::mt19937 rng(seed++);
    std::vector<uint8_t> b(row.Size);
    for (auto& v : b) v = uint8_t(rng());
    // Random bytes would not match the table's checksum, so the data is adjusted at its middle to
    // reach it. A failed assertion leaves only this helper, and the calling test carries on with
    // an incomplete set.
    ASSERT_TRUE(testsupport::ForceCRC32(b, row.Size / 2, row.CRC));
    writeBytes(folder / row.Name, b);
  }
}

// SetUp only names the configuration paths; a test that needs files there must create the folder
// first. The host is declared before the game, so it is built earlier and destroyed later than the
// game that was given it.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = apptest::tempDir();
    places.configDir = (dir / "config" / "dravonek").string();
    places.settingsFile = (dir / "config" / "dravonek" / "settings.json").string();
    g = std::make_unique<app::game>(host);
    g->audio = std::make_unique<app::audioOut>();
  }
  void TearDown() override {
    // The game goes before the folder, so it no longer exists when its files are deleted.
    g.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  app::launchPlaces places;
  platform::Host host;
  std::unique_ptr<app::game> g;
};

TEST_F(Launch, MissingROMsShowTheMessageAndNeverWriteNVRAM) {
  places.romSearch = {(dir / "nothing").string(), (dir / "none.zip").string()};
  auto roms = app::startUp(*g, places);
  EXPECT_EQ(roms, nullptr);
  EXPECT_EQ(g->machine, nullptr);
  EXPECT_TRUE(g->nvPath.empty());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(g->err.rfind("Dravonek ROMs not found or incomplete.\n", 0), 0u);
  EXPECT_NE(g->err.find("Missing:\n  " + std::string(assets::romTable[0].Name)), std::string::npos);
  // The settings still load, apply and save.
  EXPECT_TRUE(fs::exists(places.settingsFile));

  g->gpu = std::make_unique<recRenderer>();
  // Updating without a machine must keep working, because the message stays on screen while the
  // program runs.
  for (int i = 0; i < 300; i++) {
    host.input = {};
    ASSERT_TRUE(g->Update().IsOk());
  }
  g->saveNV();
  EXPECT_FALSE(fs::exists(fs::path(places.configDir) / "nvram.bin"));
  apptest::recSurface screen(1280, 960);
  g->draw(screen);
  ASSERT_EQ(screen.prints.size(), 1u);
  EXPECT_EQ(std::get<0>(screen.prints[0]), g->err);
}

TEST_F(Launch, CompleteSetBuildsTheMachineWithSavedNVRAMAndSwitches) {
  writeCompleteSet(dir / "set");
  places.romSearch = {(dir / "set").string()};
  fs::create_directories(places.configDir);
  std::vector<uint8_t> nv(256);
  // NVRAM cells hold four bits, so the pattern stays within 0 to 15 and must come back unchanged:
  // cell 3 is 21 & 15, which is 5.
  for (size_t i = 0; i < nv.size(); i++) nv[i] = uint8_t((i * 7) & 0x0F);
  writeBytes(fs::path(places.configDir) / "nvram.bin", nv);
  std::ofstream(places.settingsFile) << R"({"dsw0": 513, "dsw1": 3, "speech": 50, "volume": 80})";

  auto roms = app::startUp(*g, places);
  ASSERT_NE(roms, nullptr);
  ASSERT_NE(g->machine, nullptr);
  EXPECT_TRUE(g->err.empty());
  EXPECT_EQ(g->nvPath, (fs::path(places.configDir) / "nvram.bin").string());
  for (size_t i = 0; i < 256; i++) ASSERT_EQ(g->machine->NVRAM[i], nv[i]) << i;
  EXPECT_EQ(g->machine->DSW0, 0x01);  // the low byte of 513
  EXPECT_EQ(g->machine->DSW1, 0x03);
  // Speech at 50 gives a gain of 0.5; the volume of 80 is not multiplied into it.
  EXPECT_FLOAT_EQ(g->machine->Sound->SpeechGain, 0.5f);
  // The first applySettings rewrote the file in full, switch banks kept.
  std::ifstream f(places.settingsFile);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The file gave a volume but no effects level, so effects is written as 0 and not as the default
  // 100.
  EXPECT_NE(text.find("\"volume\": 80,\n  \"speech\": 50,\n  \"effects\": 0,"), std::string::npos);
  EXPECT_NE(text.find("\"dsw0\": 513,\n  \"dsw1\": 3,\n  \"stick_dead_zone\""), std::string::npos);

  // The vector generator's lists reach the game through the frame hook.
  ASSERT_TRUE(g->machine->AVG->Frame);
  std::vector<avg::Point> pts{{0, 0, 0, 0}, {1 << 16, 2 << 16, 7, 200}};
  g->machine->AVG->Frame(pts);
  // Changing the source after the call shows that the game took a copy; the X checked below must
  // still be 1 << 16.
  pts[1].X = 99;  // the generator reuses its buffer
  EXPECT_EQ(g->listSeq, 1);
  ASSERT_EQ(g->list.size(), 2u);
  EXPECT_EQ(g->list[1].X, 1 << 16);
}

TEST_F(Launch, NVRAMOfTheWrongLengthIsIgnoredAndReplacedAtTheNextSave) {
  writeCompleteSet(dir / "set");
  places.romSearch = {(dir / "set").string()};
  fs::create_directories(places.configDir);
  for (size_t len : {255u, 257u}) {
    // Each length needs a new game, or the second pass would start with the machine and paths of
    // the first.
    g = std::make_unique<app::game>(host);
    g->audio = std::make_unique<app::audioOut>();
    writeBytes(fs::path(places.configDir) / "nvram.bin", std::vector<uint8_t>(len, 0x05));
    auto roms = app::startUp(*g, places);
    ASSERT_NE(g->machine, nullptr);
    // A board built from the same ROMs, with no file involved, shows what NVRAM holds when nothing
    // is loaded.
    auto fresh = board::New(*roms);
    EXPECT_EQ(g->machine->NVRAM, fresh->NVRAM) << len;
    // The test does not mark NVRAM as changed, yet this save must still put a file of 256 bytes in
    // place of the bad one.
    g->saveNV();
    EXPECT_EQ(fs::file_size(g->nvPath), 256u);
  }
}

TEST_F(Launch, NoConfigurationFolder) {
  writeCompleteSet(dir / "set");
  places.romSearch = {(dir / "set").string()};
  places.configDir.clear();
  places.settingsFile.clear();
  auto roms = app::startUp(*g, places);
  ASSERT_NE(g->machine, nullptr);
  EXPECT_TRUE(g->nvPath.empty());
  EXPECT_EQ(g->settings, app::defaultSettings());
  g->machine->NVDirty = true;
  g->saveNV();
  // The mark stays set because no save happened; clearing it would claim that the data had been
  // written.
  EXPECT_TRUE(g->machine->NVDirty);  // nothing to write to
}

}  // namespace
