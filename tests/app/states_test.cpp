// State slot files and the NVRAM backup a load calls for.
#include "states.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "host_files.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

using testsupport::fileBytes;
void writeBytes(const fs::path& p, const bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A disk that fails every write the way a full one does.
bool fullDisk(const std::string&, std::span<const uint8_t>, unsigned) {
  // The return value says only that the write failed; errno carries the reason, and ENOSPC is the
  // code for a full disk.
  errno = ENOSPC;
  return false;
}

TEST(StateSlots, NamesAndTexts) {
  // Slots run from 1 to 9 and wrap, so 9 is followed by 1. Numbers outside that range, such as 0
  // and 10, also lead to 1.
  struct {
    int slot, next;
  } slots[] = {{1, 2}, {5, 6}, {8, 9}, {9, 1}, {0, 1}, {10, 1}};
  for (auto s : slots) EXPECT_EQ(app::nextSlot(s.slot), s.next) << s.slot;

  // The states folder sits beside the NVRAM file. An empty path stays empty through both
  // functions; otherwise a missing configuration folder would turn into a path such as "/states".
  EXPECT_EQ(app::stateFolder("/home/p/.config/dravonek/nvram.bin"),
            "/home/p/.config/dravonek/states");
  EXPECT_EQ(app::stateFolder(""), "");
  EXPECT_EQ(app::statePath("/c/states", "0badf00d", 3), "/c/states/0badf00d-3.state");
  EXPECT_EQ(app::statePath("", "0badf00d", 3), "");

  EXPECT_EQ(app::stateSavedText(3), "STATE 3 SAVED");
  EXPECT_EQ(app::stateLoadedText(3), "STATE 3 LOADED");
  EXPECT_EQ(app::noStateText(3), "NO STATE IN SLOT 3");
  EXPECT_EQ(app::stateSlotText(9), "STATE SLOT 9");
}

// The tests start with an empty folder and without a states folder in it, so creating that is part
// of what is tested.
class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = apptest::tempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(StateFiles, WrittenIntoANewFolderAndReadBack) {
  const std::string path = app::statePath((dir / "states").string(), "abc", 2);
  // The zero and 255 bytes show that the data is handled as binary and not cut at a zero.
  const bytes state = {1, 2, 3, 0, 255, 7};
  EXPECT_EQ(app::writeStateFile(path, state, app::writeFileAtomic), "");
  EXPECT_EQ(fileBytes(path), state);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
  // No temporary file is left beside it.
  int files = 0;
  // Adds 1 for a regular file and 0 for anything else.
  for (const auto& e : fs::directory_iterator(dir / "states")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // Starts with unrelated bytes to show that reading replaces the buffer and does not append to
  // it.
  bytes out = {9, 9};
  EXPECT_EQ(app::readStateFile(path, out, 1000), app::stateFile::read);
  EXPECT_EQ(out, state);
  // The state is six bytes long, so a limit of 5 refuses it.
  EXPECT_EQ(app::readStateFile(path, out, 5), app::stateFile::unreadable);  // over the limit
  EXPECT_EQ(app::readStateFile((dir / "states" / "abc-3.state").string(), out, 1000),
            app::stateFile::absent);
  // A missing file also empties the buffer, so a caller cannot mistake the previous state for this
  // slot's.
  EXPECT_TRUE(out.empty());
  fs::create_directories(dir / "states" / "abc-4.state");  // a folder is no state
  EXPECT_EQ(app::readStateFile((dir / "states" / "abc-4.state").string(), out, 1000),
            app::stateFile::unreadable);
}

TEST_F(StateFiles, AFailedWriteSaysSoAndLosesNothing) {
  const fs::path folder = dir / "states";
  fs::create_directories(folder);
  const std::string path = app::statePath(folder.string(), "abc", 1);
  const bytes old = {4, 5, 6};
  writeBytes(path, old);

  // An empty string means success, so the returned text is both the failure signal and the message
  // for the player.
  EXPECT_EQ(app::writeStateFile(path, bytes{7, 8}, fullDisk), "DISK FULL: STATE NOT SAVED");
  EXPECT_EQ(fileBytes(path), old);

  // The folder's place taken by a file: nothing can be made there.
  const fs::path blocked = dir / "blocked";
  writeBytes(blocked, {1});
  const std::string inside = app::statePath(blocked.string(), "abc", 1);
  EXPECT_EQ(app::writeStateFile(inside, bytes{7, 8}, app::writeFileAtomic),
            "CANNOT MAKE THE STATES FOLDER: STATE NOT SAVED");
  EXPECT_EQ(fileBytes(blocked), bytes{1});

  // The slot's file a folder: the rename cannot replace it.
  const std::string slot = app::statePath(folder.string(), "abc", 2);
  // The entry inside lets the check below prove that the failed write did not remove or empty the
  // folder.
  fs::create_directories(fs::path(slot) / "x");
  EXPECT_EQ(app::writeStateFile(slot, bytes{7, 8}, app::writeFileAtomic),
            "CANNOT WRITE THE STATE FILE: STATE NOT SAVED");
  EXPECT_TRUE(fs::exists(fs::path(slot) / "x"));

  // An empty path gets its own message, not the one for a folder that cannot be made.
  EXPECT_EQ(app::writeStateFile("", bytes{7}, app::writeFileAtomic),
            "NO CONFIGURATION FOLDER: STATE NOT SAVED");
}

// The backup is a byte copy of the file on disk, made through the writer passed in, which lets the
// last part of the test replace the disk with a failing one.
TEST_F(StateFiles, NVRAMBackupCopiesTheFileAsItWas) {
  const std::string nv = (dir / "nvram.bin").string();
  // No file yet: nothing to keep, and that is no failure.
  EXPECT_TRUE(app::keepNVRAMBackup(nv, app::writeFileAtomic));
  EXPECT_FALSE(fs::exists(nv + ".bak"));

  bytes cells(256);
  // Multiplication binds tighter than &, so cell 6 is 18 & 15, which is 2.
  for (size_t i = 0; i < cells.size(); i++) cells[i] = uint8_t(i * 3 & 0x0F);
  writeBytes(nv, cells);
  writeBytes(nv + ".bak", bytes(256, 0x0F));  // an older backup is replaced
  EXPECT_TRUE(app::keepNVRAMBackup(nv, app::writeFileAtomic));
  EXPECT_EQ(fileBytes(nv + ".bak"), cells);
  EXPECT_EQ(fileBytes(nv), cells);

  // The NVRAM file now differs from its backup. When the copy fails, the backup must still hold
  // the earlier pattern and not these ones.
  writeBytes(nv, bytes(256, 1));
  EXPECT_FALSE(app::keepNVRAMBackup(nv, fullDisk));
  EXPECT_EQ(fileBytes(nv + ".bak"), cells);
}

}  // namespace
