// Input recordings on the test cartridge: the bytes of a block as the format lays them out, a
// recording played back into the same inputs and verified, divergence found at the first block
// after it, an unfinished file replayed up to its last block, and damage of every kind refused.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "assets/roms.h"
#include "board/board.h"
#include "recorder.h"
#include "recording.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
namespace rec = app::recording;

const assets::ROMs& cartridge() {
  static std::unique_ptr<assets::ROMs> roms = [] {
    auto loaded = assets::Load({DRAVONEK_CARTRIDGE});
    return std::move(loaded.roms);
  }();
  return *roms;
}

using testsupport::fileBytes;

uint32_t little32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint64_t little64(const std::vector<uint8_t>& b, size_t at) {
  return uint64_t(little32(b, at)) | uint64_t(little32(b, at + 4)) << 32;
}

struct chunkAt {
  std::string type;
  size_t payload = 0, length = 0;  // offset and length of the payload
};
// The chunks of a file laid out by hand: 8 magic bytes, then type, length, payload, CRC.
std::vector<chunkAt> chunks(const std::vector<uint8_t>& b) {
  std::vector<chunkAt> out;
  for (size_t at = 8; at + 12 <= b.size();) {
    chunkAt c;
    c.type.assign(b.begin() + at, b.begin() + at + 4);
    c.length = little32(b, at + 4);
    c.payload = at + 8;
    out.push_back(c);
    at += 12 + c.length;
  }
  return out;
}

// The inputs of tick t of a session: a coin, the yoke swinging, a fire button now and then and
// the operator changing switch bank 1 once.
rec::tickInputs scripted(uint64_t t) {
  rec::tickInputs in;
  in.In.Coin1 = t >= 10 && t < 16;
  in.In.YokeX = uint8_t(128 + (t % 90 < 45 ? t % 45 : 45 - t % 45) * 2);
  in.In.YokeY = uint8_t(t < 100 ? 0x80 : 0x20);
  in.In.Fire1 = t % 37 < 4;
  in.In.Fire3 = t >= 200 && t < 203;
  in.DSW0 = 0x98;
  in.DSW1 = t >= 150 ? 0x03 : 0x02;
  return in;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("dv_recording_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<board::Board> fresh() {
    auto b = board::New(cartridge());
    b->Reset();
    return b;
  }
  // Records `ticks` scripted ticks into name; finish: write the end. Returns the inputs each
  // tick ran with.
  std::vector<rec::tickInputs> record(const std::string& name, uint64_t ticks, bool finish) {
    auto b = fresh();
    std::vector<rec::tickInputs> ran;
    {
      rec::writer w;
      EXPECT_EQ(w.Open((dir / name).string(), *b, true), "");
      for (uint64_t t = 0; t < ticks; t++) {
        rec::applyInputs(*b, scripted(t));
        ran.push_back(rec::captureInputs(*b));
        w.Before(*b);
        b->RunTick();
        w.After(*b);
      }
      if (finish) {
        EXPECT_EQ(w.Finish(*b), "");
      }
    }
    finalBoard = std::move(b);
    return ran;
  }
  rec::recording readBack(const std::string& name) {
    auto r = rec::ReadFile((dir / name).string());
    EXPECT_EQ(r.Error, "");
    return r.Recording ? *r.Recording : rec::recording{};
  }

  fs::path dir;
  std::unique_ptr<board::Board> finalBoard;
};

TEST_F(Recording, BlockBytesAsTheFormatLaysThemOut) {
  auto b = fresh();
  rec::writer w;
  const fs::path path = dir / "block.dvr";
  ASSERT_EQ(w.Open(path.string(), *b, true), "");
  for (uint64_t t = 0; t < 60; t++) {
    if (t == 5) b->In.YokeX = 200;
    if (t == 7) b->In.Fire1 = true, b->In.YokeY = 10;
    if (t == 9) b->In.Fire1 = false;
    w.Before(*b);
    b->RunTick();
    w.After(*b);
  }
  ASSERT_EQ(w.Finish(*b), "");
  std::vector<uint8_t> scratch;
  const uint64_t hash = rec::stateHash(*b, scratch);

  const std::vector<uint8_t> bytes = fileBytes(path);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DRAVDVR\n");
  const auto cs = chunks(bytes);
  ASSERT_EQ(cs.size(), 3u);
  EXPECT_EQ(cs[0].type, "HEAD");
  EXPECT_EQ(cs[1].type, "INPT");
  EXPECT_EQ(cs[2].type, "END ");
  const size_t version = rec::programVersion().size();
  EXPECT_EQ(cs[0].length, 2 + 1 + version + 8 + 1 + 1 + 256);
  EXPECT_EQ(bytes[cs[0].payload], 1);  // format version, little-endian
  EXPECT_EQ(bytes[cs[0].payload + 1], 0);
  EXPECT_EQ(little64(bytes, cs[0].payload + 3 + version), b->SetIdentity());

  // First tick 0, 60 ticks; tick 5: gap 5, mask bit 10 (0x400 as LEB128: 80 08), yoke X 200;
  // tick 7: gap 1 from tick 6, bits 5 and 11 (0x820: A0 10), yoke Y 10; tick 9: gap 1, bit 5.
  const std::vector<uint8_t> want = {0x00, 0x3C, 0x05, 0x80, 0x08, 0xC8,
                                     0x01, 0xA0, 0x10, 0x0A, 0x01, 0x20};
  ASSERT_EQ(cs[1].length, want.size() + 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + cs[1].payload,
                                 bytes.begin() + cs[1].payload + want.size()),
            want);
  EXPECT_EQ(little64(bytes, cs[1].payload + want.size()), hash);
  EXPECT_EQ(bytes[cs[2].payload], 0x3C);
  EXPECT_EQ(little64(bytes, cs[2].payload + 1), hash);

  // Each chunk's CRC-32 covers its type, length and payload.
  for (const chunkAt& c : cs) {
    const uint32_t crc = uint32_t(crc32(0, bytes.data() + c.payload - 8, uInt(c.length + 8)));
    EXPECT_EQ(little32(bytes, c.payload + c.length), crc) << c.type;
  }
}

TEST_F(Recording, PlaysBackTheSameInputsAndVerifies) {
  const auto ran = record("session.dvr", 250, true);
  const rec::recording r = readBack("session.dvr");
  EXPECT_TRUE(r.Finished);
  EXPECT_EQ(r.Ticks, 250u);
  ASSERT_EQ(r.Checkpoints.size(), 5u);
  const uint64_t ends[] = {60, 120, 180, 240, 250};
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(r.Checkpoints[i].Tick, ends[i]);

  auto b = board::New(cartridge());
  rec::player p(r);
  ASSERT_EQ(p.Prepare(*b), "");
  uint64_t t = 0;
  while (!p.Done()) {
    p.Before(*b);
    ASSERT_TRUE(rec::captureInputs(*b) == ran[t]) << "tick " << t;
    b->RunTick();
    p.After(*b);
    t++;
  }
  EXPECT_EQ(t, 250u);
  EXPECT_FALSE(p.DivergedAt());
  EXPECT_TRUE(p.Verified());
  EXPECT_EQ(b->RAM, finalBoard->RAM);
  EXPECT_EQ(b->NVRAM, finalBoard->NVRAM);
}

// Plays r to its end; the tick it diverged at, if any.
std::optional<uint64_t> play(const rec::recording& r, bool* verified = nullptr) {
  auto b = board::New(cartridge());
  rec::player p(r);
  EXPECT_EQ(p.Prepare(*b), "");
  while (!p.Done()) {
    p.Before(*b);
    b->RunTick();
    p.After(*b);
  }
  if (verified) *verified = p.Verified();
  return p.DivergedAt();
}

TEST_F(Recording, DivergenceIsFoundAtTheFirstCheckpointAfterIt) {
  record("session.dvr", 250, true);
  const rec::recording good = readBack("session.dvr");
  struct Case {
    const char* what;
    void (*hurt)(rec::recording&);
    uint64_t at;
  } cases[] = {
      // The cartridge counts coins into its non-volatile RAM, so a coin missing stays missing.
      {"the coin at tick 10 never inserted",
       [](rec::recording& r) {
         for (rec::change& ch : r.Changes) {
           if (ch.Tick == 10 || ch.Tick == 16) ch.Mask &= uint16_t(~(1u << rec::kCoin1));
         }
         std::erase_if(r.Changes, [](const rec::change& ch) { return ch.Mask == 0; });
       },
       60},
      {"the third block's hash", [](rec::recording& r) { r.Checkpoints[2].Hash ^= 1; }, 180},
      {"the final hash", [](rec::recording& r) { r.FinalHash ^= 1; }, 250},
  };
  ASSERT_TRUE(std::any_of(good.Changes.begin(), good.Changes.end(), [](const rec::change& ch) {
    return ch.Tick == 10 && (ch.Mask & (1u << rec::kCoin1));
  }));
  for (const Case& c : cases) {
    rec::recording r = good;
    c.hurt(r);
    bool verified = true;
    EXPECT_EQ(play(r, &verified), std::optional<uint64_t>(c.at)) << c.what;
    EXPECT_FALSE(verified) << c.what;
  }
}

TEST_F(Recording, UnfinishedFileReplaysUpToItsLastBlock) {
  // The writer goes without Finish, as in a crash: 130 ticks, two whole blocks written.
  record("crashed.dvr", 130, false);
  const rec::recording r = readBack("crashed.dvr");
  EXPECT_FALSE(r.Finished);
  EXPECT_EQ(r.Ticks, 120u);
  EXPECT_EQ(r.Checkpoints.size(), 2u);
  bool verified = true;
  EXPECT_FALSE(play(r, &verified));
  EXPECT_FALSE(verified);
}

TEST_F(Recording, DamageIsRefusedWithAMessage) {
  record("session.dvr", 130, true);
  const std::vector<uint8_t> bytes = fileBytes(dir / "session.dvr");
  std::vector<size_t> boundaries;
  for (const chunkAt& c : chunks(bytes)) boundaries.push_back(c.payload + c.length + 4);

  // Cut anywhere: refused, except at a chunk boundary after the header, which is a recording
  // that stopped there.
  for (size_t n = 0; n < bytes.size(); n++) {
    const auto r = rec::Read(std::span(bytes).first(n));
    const bool boundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
    if (boundary) {
      ASSERT_TRUE(r.Recording) << n << ": " << r.Error;
      EXPECT_FALSE(r.Recording->Finished) << n;
    } else {
      ASSERT_FALSE(r.Recording) << "cut at " << n;
      EXPECT_NE(r.Error, "") << n;
    }
  }
  // Any one bit flipped: refused.
  for (size_t at = 0; at < bytes.size(); at++) {
    for (int bit = 0; bit < 8; bit++) {
      std::vector<uint8_t> hurt = bytes;
      hurt[at] ^= uint8_t(1u << bit);
      const auto r = rec::Read(hurt);
      ASSERT_FALSE(r.Recording) << "byte " << at << " bit " << bit;
      EXPECT_NE(r.Error.find(at < 8 ? "not a recording" : "damaged"), std::string::npos) << r.Error;
    }
  }
  // A later format, with whole CRCs: refused by its number.
  rec::recording r = readBack("session.dvr");
  r.Head.FormatVersion = 2;
  const auto later = rec::Read(rec::encode(r));
  EXPECT_FALSE(later.Recording);
  EXPECT_NE(later.Error.find("format 2"), std::string::npos) << later.Error;
}

TEST_F(Recording, AnotherROMSetIsRefused) {
  record("session.dvr", 60, true);
  const rec::recording r = readBack("session.dvr");
  auto other = std::make_unique<assets::ROMs>(cartridge());
  other->Vector[100] ^= 0x40;
  auto b = board::New(*other);
  rec::player p(r);
  EXPECT_NE(p.Prepare(*b).find("another ROM set"), std::string::npos);
}

TEST_F(Recording, EncodeReadsBackTheSame) {
  record("session.dvr", 250, true);
  const std::vector<uint8_t> bytes = fileBytes(dir / "session.dvr");
  const rec::recording r = readBack("session.dvr");
  // The writer's blocks end at the checkpoints, as encode's do: the same bytes.
  EXPECT_EQ(rec::encode(r), bytes);
}

TEST(RecorderFolders, PicturesFolderByTheDesktopsRule) {
  const fs::path dir = fs::temp_directory_path() / ("dv_userdirs_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string dirs = (dir / "user-dirs.dirs").string();
  std::ofstream(dirs) << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  struct Case {
    std::string xdg, home, file, want;
  } cases[] = {
      {"/srv/pics", "/home/p", dirs, "/srv/pics/Dravonek"},
      {"", "/home/p", dirs, "/home/p/Bilder/Dravonek"},
      {"", "/home/p", (dir / "none").string(), "/home/p/Pictures/Dravonek"},
      {"", "", (dir / "none").string(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::picturesFolderFor(c.xdg, c.home, c.file), c.want) << c.xdg << " " << c.home;
  }
  fs::remove_all(dir);
  EXPECT_EQ(app::recordingsFolderFor("/home/p/.config/dravonek"),
            "/home/p/.config/dravonek/recordings");
  EXPECT_EQ(app::recordingsFolderFor(""), "");
}

TEST(RecorderFolders, NamesFromTheLocalDateAndTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(app::timeStamp(0), "1970-01-01-00-00-00");
  EXPECT_EQ(app::timeStamp(1798761599), "2026-12-31-23-59-59");
}

}  // namespace
