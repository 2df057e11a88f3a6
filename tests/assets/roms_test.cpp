/*
 * Runs the ROM loader on sets made on the spot: filler bytes of each table row's size, with the
 * CRC-32 forced to the row's value, so no real dump is needed. A test builds such a set in memory,
 * changes it, writes it as loose files or zip archives below the fixture's temporary folder, and
 * hands those paths to assets::Load. It then checks either the placed memory images or the error
 * with its missing names, along with the report on each place. Both outcomes are optional, so a
 * test asserts the one it expects before reading it.
 */
#include "assets/roms.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "crc_forge.h"
#include "run_program.h"

namespace fs = std::filesystem;
using assets::romTable;

namespace {

using Bytes = std::vector<uint8_t>;

// The generator's sequence is fixed by the standard, so a seed gives the same bytes on every run
// and a failure can be repeated. Each value keeps the low 8 bits of one 32-bit draw.
Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// A file of the given size whose CRC-32 is crc.
Bytes forged(size_t size, uint32_t crc, uint32_t seed) {
  Bytes b = randomBytes(size, seed);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_TRUE(testsupport::ForceCRC32(b, size / 2, crc));
  return b;
}

// The thirteen files of a complete set, by table file name.
std::map<std::string, Bytes> completeSet() {
  std::map<std::string, Bytes> set;
  uint32_t seed = 1;
  // A new seed for each row keeps the fillers different, so a file placed at another row's address
  // shows up in the comparisons. The map sorts by name, so walking the set need not follow the
  // table's order.
  for (const auto& row : romTable) set[row.Name] = forged(row.Size, row.CRC, seed++);
  return set;
}

// The parent folder must exist, since ofstream creates no folders. An existing file is replaced,
// which the tests use to put a damaged archive over a good one.
void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes readFile(const fs::path& p) {
  return testsupport::fileBytes(p);
}

// With store set, entries go in uncompressed and their bytes can be found verbatim in the archive.
// A failed ASSERT leaves only this helper; the calling test goes on.
void writeZip(const fs::path& p, const std::map<std::string, Bytes>& entries, bool store = false) {
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the buffer owned by the caller. libzip reads it only when zip_close
    // writes the archive, so the entries must stay alive and unchanged until then.
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
    ASSERT_GE(i, 0);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Gives each test an empty folder of its own. The process id and the test name in its path keep
// tests running in parallel apart.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dravonek-assets-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // A folder without permissions can't be emptied by an ordinary user, so access comes back
    // before the removal. In tests that make no such folder the call fails, and the error code
    // takes that quietly instead of an exception.
    fs::permissions(dir / "locked", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// A successful load gives an empty list, so comparing it with expected names fails the test
// instead of reading an empty optional.
std::vector<std::string> missingOf(const assets::LoadResult& r) {
  return r.error ? r.error->Missing : std::vector<std::string>{};
}

TEST_F(LoaderTest, CompleteFolderPlacesEveryRow) {
  auto set = completeSet();
  fs::create_directories(dir / "set");
  for (const auto& [name, data] : set) writeFile(dir / "set" / name, data);

  auto r = assets::Load({(dir / "set").string()});
  ASSERT_TRUE(r.roms) << r.error->Error();
  const assets::ROMs& m = *r.roms;
  const Bytes& bank = set["136021-214.1f"];
  // This 16 KiB file is split: its first 8192 bytes fill 0x6000 to 0x7FFF, and the rest starts at
  // 0x10000, above the 64 KiB address range.
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + 8192, m.Main.begin() + 0x6000));
  EXPECT_TRUE(std::equal(bank.begin() + 8192, bank.end(), m.Main.begin() + 0x10000));
  // The names must match the table exactly: operator[] adds an empty entry for an unknown one, and
  // std::equal over an empty range is true.
  EXPECT_TRUE(std::equal(set["136021-102.1hj"].begin(), set["136021-102.1hj"].end(),
                         m.Main.begin() + 0x8000));
  EXPECT_TRUE(std::equal(set["136021-206.1m"].begin(), set["136021-206.1m"].end(),
                         m.Main.begin() + 0xE000));
  EXPECT_TRUE(
      std::equal(set["136021-105.1l"].begin(), set["136021-105.1l"].end(), m.Vector.begin()));
  // The sound files appear twice, 0x8000 apart, so both copies are compared.
  for (size_t at : {0x4000, 0xC000}) {
    EXPECT_TRUE(std::equal(set["136021-107.1jk"].begin(), set["136021-107.1jk"].end(),
                           m.Sound.begin() + at));
  }
  for (size_t at : {0x6000, 0xE000}) {
    EXPECT_TRUE(
        std::equal(set["136021-208.1h"].begin(), set["136021-208.1h"].end(), m.Sound.begin() + at));
  }
  EXPECT_TRUE(
      std::equal(set["136021-109.4b"].begin(), set["136021-109.4b"].end(), m.AVGProm.begin()));
  EXPECT_TRUE(
      std::equal(set["136021-113.7l"].begin(), set["136021-113.7l"].end(), m.Math.begin() + 0xC00));
  auto zero = [](auto first, auto last) {
    return std::all_of(first, last, [](uint8_t v) { return v == 0; });
  };
  // Ranges that no file covers must read as zero.
  EXPECT_TRUE(zero(m.Main.begin(), m.Main.begin() + 0x6000));
  EXPECT_TRUE(zero(m.Sound.begin(), m.Sound.begin() + 0x4000));
  EXPECT_TRUE(zero(m.Sound.begin() + 0x8000, m.Sound.begin() + 0xC000));
}

TEST_F(LoaderTest, SetSplitOverZipAndFolderUnderAnyNames) {
  auto set = completeSet();
  std::map<std::string, Bytes> inZip;
  fs::create_directories(dir / "loose");
  int i = 0;
  for (const auto& [name, data] : set) {
    // The old value of i decides: the first file (0) goes to the folder as x1, the second (1) into
    // the zip as renamed-2.bin. Neither place is complete and no name matches the table, so the
    // load must combine both and go by content.
    if (i++ % 2) {
      inZip["renamed-" + std::to_string(i) + ".bin"] = data;
    } else {
      writeFile(dir / "loose" / ("x" + std::to_string(i)), data);
    }
  }
  writeZip(dir / "half.zip", inZip);
  auto r = assets::Load(
      {(dir / "nowhere").string(), (dir / "half.zip").string(), (dir / "loose").string()});
  ASSERT_TRUE(r.roms) << r.error->Error();
}

TEST_F(LoaderTest, FolderSearchRules) {
  // Upper-case ZIP inside a folder is opened; a zip inside a zip is not; sub-folders are not
  // entered.
  auto set = completeSet();
  std::map<std::string, Bytes> outer, nested;
  fs::create_directories(dir / "top" / "sub");
  for (const auto& [name, data] : set) {
    if (name == "136021-102.1hj") {
      nested[name] = data;
    } else if (name == "136021-105.1l") {
      writeFile(dir / "top" / "sub" / name, data);
    } else {
      outer[name] = data;
    }
  }
  writeZip(dir / "inner.zip", nested);
  // The nested archive goes in as an ordinary entry, so its file must still be reported missing.
  outer["inner.zip"] = readFile(dir / "inner.zip");
  writeZip(dir / "top" / "SET.ZIP", outer);

  auto r = assets::Load({(dir / "top").string()});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->Missing, (std::vector<std::string>{"136021-102.1hj", "136021-105.1l"}));
  // Found names the archive that supplied the row, here one inside the folder, and is empty for a
  // missing row. Sources instead repeats the location as it was passed to Load.
  EXPECT_EQ(r.Found[0], (dir / "top" / "SET.ZIP").string());
  EXPECT_EQ(r.Found[1], "");
  EXPECT_EQ(r.error->Sources, (std::vector<std::string>{(dir / "top").string()}));
}

TEST_F(LoaderTest, NothingOpensListsEveryFileInTableOrder) {
  // No paths at all and a path that does not exist must give the same error.
  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{}, std::vector<std::string>{(dir / "absent").string()}}) {
    auto r = assets::Load(paths);
    ASSERT_FALSE(r.roms);
    ASSERT_TRUE(r.error);
    ASSERT_EQ(r.error->Missing.size(), 13u);
    for (size_t i = 0; i < romTable.size(); i++) EXPECT_EQ(r.error->Missing[i], romTable[i].Name);
    EXPECT_TRUE(r.error->Sources.empty());
  }
  assets::MissingError e{{"a", "b", "c"}, {}};
  EXPECT_EQ(e.Error(), "missing ROM files: a, b, c");
}

TEST_F(LoaderTest, MathPromMatchedThroughItsLowNibbles) {
  auto set = completeSet();
  // A dump with noise in the upper nibbles, whose low nibbles carry the table CRC.
  Bytes prom = randomBytes(1024, 99);
  for (auto& v : prom) v &= 0x0F;
  std::vector<testsupport::FreeBits> freeBits;
  // Sixteen bytes with four free bits each give 64 bits to adjust, ample for a 32-bit CRC. The
  // 0x0F mask keeps the upper nibbles clear, so the result is still a pure low-nibble image.
  for (size_t i = 0; i < 16; i++) freeBits.push_back({100 + i, 0x0F});
  ASSERT_TRUE(testsupport::ForceCRC32(prom, freeBits, 0xAE69881C));
  Bytes noisy = prom;
  // The shift moves the low nibble of i * 37 into the upper half: for i = 1, 37 is 0x25 and the
  // byte gains 0x50. The low nibbles stay as forced.
  for (size_t i = 0; i < noisy.size(); i++) noisy[i] |= static_cast<uint8_t>((i * 37) << 4);
  set["136021-111.7j"] = noisy;
  fs::create_directories(dir / "set");
  for (const auto& [name, data] : set) writeFile(dir / "set" / name, data);

  auto r = assets::Load({(dir / "set").string()});
  ASSERT_TRUE(r.roms) << r.error->Error();
  // The masked bytes are what gets placed, not the noisy ones from the file.
  EXPECT_TRUE(std::equal(prom.begin(), prom.end(), r.roms->Math.begin() + 0x400));
  // A raw match is placed unchanged.
  EXPECT_TRUE(
      std::equal(set["136021-110.7h"].begin(), set["136021-110.7h"].end(), r.roms->Math.begin()));
}

TEST_F(LoaderTest, AlternativeDumpStandsInUnlessTheOwnCRCIsPresent) {
  auto set = completeSet();
  Bytes own = set["136021-214.1f"];
  Bytes alt = forged(16384, 0xE75FF867, 77);
  fs::create_directories(dir / "a");
  for (const auto& [name, data] : set) {
    // The row's own file is left out, so this first load can succeed only through the alternative
    // dump.
    if (name != "136021-214.1f") writeFile(dir / "a" / name, data);
  }
  writeFile(dir / "a" / "alt.bin", alt);
  auto r = assets::Load({(dir / "a").string()});
  ASSERT_TRUE(r.roms) << r.error->Error();
  EXPECT_TRUE(std::equal(alt.begin(), alt.begin() + 8192, r.roms->Main.begin() + 0x6000));

  // This name sorts after alt.bin, so taking the first match in name order would still give the
  // alternative.
  writeFile(dir / "a" / "zz-own.bin", own);
  r = assets::Load({(dir / "a").string()});
  ASSERT_TRUE(r.roms);
  EXPECT_TRUE(std::equal(own.begin(), own.begin() + 8192, r.roms->Main.begin() + 0x6000));
}

TEST_F(LoaderTest, TableCRCWithAnotherSizeCountsAsMissing) {
  auto set = completeSet();
  set["136021-102.1hj"] = forged(4096, 0xF725E344, 5);  // right CRC, a table size, wrong row size
  fs::create_directories(dir / "set");
  for (const auto& [name, data] : set) writeFile(dir / "set" / name, data);
  auto r = assets::Load({(dir / "set").string()});
  EXPECT_EQ(missingOf(r), (std::vector<std::string>{"136021-102.1hj"}));
}

// Locates the first occurrence of needle in hay.
size_t find(const Bytes& hay, const Bytes& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

// Writes the low byte first, as zip headers store numbers: 1000 is 0x3E8 and becomes E8 03 00 00.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(LoaderTest, BadInputIsSkippedAndACompleteSetBesideItStillLoads) {
  auto set = completeSet();
  fs::create_directories(dir / "good");
  for (const auto& [name, data] : set) writeFile(dir / "good" / name, data);

  fs::create_directories(dir / "bad");
  writeFile(dir / "bad" / "empty.bin", {});
  writeFile(dir / "bad" / "empty.zip", {});
  writeFile(dir / "bad" / "big.bin", Bytes(65537, 0x55));
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so
  // a loader that simply read them would hang here.
  ASSERT_EQ(::mkfifo((dir / "bad" / "fifo.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "bad" / "fifo.zip").c_str(), 0600), 0);
  ::symlink("/dev/zero", (dir / "bad" / "zero").c_str());

  // A zip cut in the middle.
  writeZip(dir / "whole.zip", set);
  Bytes whole = readFile(dir / "whole.zip");
  // A zip keeps its central directory at the end, so the first half has lost it.
  writeFile(dir / "bad" / "truncated.zip", Bytes(whole.begin(), whole.begin() + whole.size() / 2));

  // An entry whose headers claim 1000 bytes while its deflate stream holds 1024.
  Bytes prom = set["136021-110.7h"];
  writeZip(dir / "liar.zip", {{"p", prom}});
  Bytes liar = readFile(dir / "liar.zip");
  size_t local = find(liar, {0x50, 0x4B, 0x03, 0x04});
  size_t central = find(liar, {0x50, 0x4B, 0x01, 0x02});
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // Offset 22 in the local header and 24 in the central one hold the uncompressed size. Both are
  // changed so that they agree with each other and only the data contradicts them.
  put32(liar, local + 22, 1000);
  put32(liar, central + 24, 1000);
  writeFile(dir / "bad" / "liar.zip", liar);

  auto r = assets::Load({(dir / "bad").string(), (dir / "bad" / "fifo.zip").string(),
                         (dir / "bad" / "truncated.zip").string(), (dir / "good").string()});
  ASSERT_TRUE(r.roms) << r.error->Error();

  // The same bad locations alone yield nothing; the liar's archive opens, but its entry is
  // refused.
  auto bad = assets::Load({(dir / "bad").string(), (dir / "bad" / "truncated.zip").string(),
                           (dir / "bad" / "liar.zip").string()});
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->Missing.size(), 13u);
  // The folder counts as a source because it could be listed, though nothing in it was usable; the
  // truncated archive does not.
  EXPECT_EQ(bad.error->Sources, (std::vector<std::string>{(dir / "bad").string(),
                                                          (dir / "bad" / "liar.zip").string()}));
}

TEST_F(LoaderTest, CorruptStoredEntryFailsItsCRCCheck) {
  auto set = completeSet();
  writeZip(dir / "set.zip", set, /*store=*/true);
  Bytes zip = readFile(dir / "set.zip");
  const Bytes& victim = set["136021-105.1l"];
  size_t at = find(zip, Bytes(victim.begin(), victim.begin() + 64));
  ASSERT_NE(at, std::string::npos);
  // One flipped bit inside the file's data, while the CRC recorded in the archive stays as it was.
  // Only this entry may be lost.
  zip[at + 10] ^= 0x01;
  writeFile(dir / "set.zip", zip);
  auto r = assets::Load({(dir / "set.zip").string()});
  EXPECT_EQ(missingOf(r), (std::vector<std::string>{"136021-105.1l"}));
}

TEST_F(LoaderTest, FolderThatCannotBeListedIsSkipped) {
  auto set = completeSet();
  fs::create_directories(dir / "locked");
  for (const auto& [name, data] : set) writeFile(dir / "locked" / name, data);
  fs::permissions(dir / "locked", fs::perms::none);
  // The folder holds a complete set, so thirteen missing names show that nothing in it was read.
  auto check = [&] {
    auto r = assets::Load({(dir / "locked").string()});
    return r.error && r.error->Sources.empty() && r.error->Missing.size() == 13;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  // Root lists every folder, so the load runs in a child that has dropped to an ordinary user.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, since the process may no longer change it once it has given up root.
    // Exit code 2 means the drop failed, 1 that the check did; _exit keeps the child from running
    // the parent's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LowNibble, MasksEveryByte) {
  Bytes in{0x00, 0x1F, 0xF0, 0xAB};
  EXPECT_EQ(assets::lowNibble(in), (Bytes{0x00, 0x0F, 0x00, 0x0B}));
}

}  // namespace

namespace {

// Each searched location says what became of it, and every zip archive that could not be read
// is named, whether searched itself or found inside a searched folder.
TEST_F(LoaderTest, EachPlaceAndEveryUnreadableArchiveIsReported) {
  auto set = completeSet();
  fs::create_directories(dir / "folder");
  writeFile(dir / "folder" / "136021-105.1l", set["136021-105.1l"]);
  writeFile(dir / "folder" / "broken.zip", Bytes(100, 0x50));
  writeZip(dir / "whole.zip", set);
  Bytes whole = readFile(dir / "whole.zip");
  writeFile(dir / "cut.zip", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  writeFile(dir / "text.zip", Bytes{'h', 'i'});

  const std::string absent = (dir / "nothing").string(), folder = (dir / "folder").string(),
                    cut = (dir / "cut.zip").string(), text = (dir / "text.zip").string();
  auto r = assets::Load({absent, folder, cut, text});
  ASSERT_TRUE(r.error);
  // Only the one loose file counts; the cut archive was made from a full set but must contribute
  // nothing.
  EXPECT_EQ(r.error->Missing.size(), 12u);
  ASSERT_EQ(r.Places.size(), 4u);
  const assets::placeState expected[] = {assets::placeState::absent, assets::placeState::read,
                                         assets::placeState::unreadable,
                                         assets::placeState::unreadable};
  const std::string paths[] = {absent, folder, cut, text};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(r.Places[i].Path, paths[i]);
    EXPECT_EQ(r.Places[i].State, expected[i]) << paths[i];
  }
  // The list follows the search order, with the archive inside the folder first. The folder itself
  // still counts as read, and the absent path is not listed.
  EXPECT_EQ(r.Unreadable,
            (std::vector<std::string>{(dir / "folder" / "broken.zip").string(), cut, text}));

  // A complete set beside them still loads, and the report stays.
  auto ok = assets::Load({cut, (dir / "whole.zip").string()});
  ASSERT_TRUE(ok.roms);
  EXPECT_EQ(ok.Unreadable, (std::vector<std::string>{cut}));
  EXPECT_EQ(ok.Places[1].State, assets::placeState::read);
}

}  // namespace
