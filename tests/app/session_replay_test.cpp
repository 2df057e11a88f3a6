// Recordings end to end: a window session on the test cartridge, driven by scripted keys,
// recorded with F9 and replayed by the headless runner, which must give the session's own display
// lists, samples and non-volatile RAM; recordings that start from a machine state (F9 during
// play, --load-state with --record); and the runner's verdicts on good, diverging, damaged and
// unfinished files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "game_fixture.h"
#include "recorder.h"
#include "recording.h"

#include "run_program.h"

namespace {

namespace fs = std::filesystem;
namespace rec = app::recording;
using platform::Key;

const std::string kRunner = DRAVONEK_HEADLESS;
const std::string kCartridge = DRAVONEK_CARTRIDGE;

using testsupport::fileBytes;

std::string fileText(const fs::path& p) {
  const std::vector<uint8_t> b = fileBytes(p);
  return {b.begin(), b.end()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using testsupport::wavSamples;

// Runs the headless runner; its exit status, with its output in out.
int runner(const std::string& args, std::string* out = nullptr) {
  return testsupport::runProgram(kRunner, args, out);
}

std::string q(const fs::path& p) {
  return "'" + p.string() + "'";
}

// A display list as one line of the runner's --lists file.
std::string listLine(uint64_t tick, int list, std::span<const avg::Point> pts) {
  std::string line;
  char part[96];
  std::snprintf(part, sizeof part, "{\"tick\": %" PRIu64 ", \"list\": %d, \"points\": [", tick,
                list);
  line += part;
  for (size_t i = 0; i < pts.size(); i++) {
    std::snprintf(part, sizeof part,
                  "%s{\"x\": %d, \"y\": %d, \"color\": %d, \"intensity\": %d, \"cycle\": %u}",
                  i ? ", " : "", pts[i].X, pts[i].Y, pts[i].Color, pts[i].Intensity,
                  unsigned{pts[i].Cycle});
    line += part;
  }
  return line + "]}\n";
}

// The player's keys at tick t of the session: a coin, fire held now and then, the yoke pushed
// about with the arrow keys, the second and third buttons once each.
platform::Input sessionKeys(int t) {
  platform::Input in;
  if (t == 40 || t == 230) in.Press(Key::Digit5);
  if (t % 53 < 9) in.Press(Key::Z);
  if (t >= 60 && t < 110) in.Press(Key::ArrowRight);
  if (t >= 120 && t < 150) in.Press(Key::ArrowUp);
  if (t >= 170 && t < 200) in.Press(Key::ArrowLeft);
  if (t >= 205 && t < 212) in.Press(Key::X);
  if (t >= 250 && t < 256) in.Press(Key::C);
  return in;
}

class WindowSession : public apptest::GameTest {
 protected:
  struct outcome {
    fs::path file;
    std::string lists;           // the lists the machine drew while recording, as --lists lines
    std::vector<float> samples;  // its sound while recording
    std::array<uint8_t, 256> nvram{};
  };

  // A session of `ticks` ticks on the cartridge with F9 pressed at tick `start` and again at
  // `stop` (the ticks in between are the recording).
  outcome session(int start, int stop, int ticks) {
    roms = assets::Load({kCartridge}).roms;
    EXPECT_TRUE(roms);
    g->machine = board::New(*roms);
    board::Board& b = *g->machine;
    // Some non-volatile RAM from earlier play, which the recording's header must carry.
    for (size_t i = 0; i < b.NVRAM.size(); i++) b.NVRAM[i] = uint8_t((i * 7) & 15);
    b.Reset();
    app::recorderOf(*g).recordingsFolder = (dir / "recordings").string();

    outcome o;
    bool capturing = false;
    b.AVG->Frame = [&](std::span<const avg::Point> pts) {
      g->frameHook(pts);
      if (capturing) o.lists += listLine(b.Ticks, b.AVG->Lists, pts);
    };
    for (int t = 0; t < ticks; t++) {
      platform::Input in = sessionKeys(t);
      if (t == start || t == stop) in.Press(Key::F9);
      capturing = t >= start && t < stop;
      EXPECT_TRUE(tick(in).IsOk()) << t;
      if (t == start) {
        EXPECT_EQ(g->toast.rfind("RECORDING ", 0), 0u) << g->toast;
      }
      if (capturing) o.samples.insert(o.samples.end(), g->samples.begin(), g->samples.end());
      if (t == stop - 1) o.nvram = b.NVRAM;
    }
    for (const auto& e : fs::directory_iterator(dir / "recordings")) o.file = e.path();
    EXPECT_EQ(g->toast, "RECORDING SAVED: " + o.file.filename().string());
    return o;
  }
};

TEST_F(WindowSession, ReplayedHeadlessGivesTheSessionsListsSamplesAndNVRAM) {
  struct {
    const char* what;
    int start, stop;
    bool fromState;
  } cases[] = {
      {"F9 at power-on", 0, 280, false},
      // Started during play: the recording carries the machine's state and the replay starts
      // there, with the lists numbered on from the session's.
      {"F9 during play", 100, 290, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g = std::make_unique<app::game>(host);
    auto r = std::make_unique<apptest::recRenderer>();
    g->gpu = std::move(r);
    fs::remove_all(dir / "recordings");
    const outcome s = session(c.start, c.stop, c.stop + 5);
    ASSERT_TRUE(fs::exists(s.file));
    EXPECT_EQ(s.file.extension(), ".dvr");

    const auto read = rec::ReadFile(s.file.string());
    ASSERT_TRUE(read.Recording) << read.Error;
    EXPECT_TRUE(read.Recording->Finished);
    EXPECT_EQ(read.Recording->Ticks, uint64_t(c.stop - c.start));
    EXPECT_EQ(!read.Recording->Head.StartState.empty(), c.fromState);
    // The coins went into the counters in non-volatile RAM: the comparison below sees them.
    EXPECT_NE(s.nvram, read.Recording->Head.NVRAM);

    std::string out;
    ASSERT_EQ(runner("--test-cartridge --play " + q(s.file) + " --lists " + q(dir / "l.jsonl") +
                         " --wav " + q(dir / "s.wav") + " --dump-nvram " + q(dir / "nv.bin"),
                     &out),
              0)
        << out;
    EXPECT_NE(out.find("replay verified"), std::string::npos) << out;
    const std::string lists = fileText(dir / "l.jsonl");
    EXPECT_GT(s.lists.size(), 100000u);
    EXPECT_TRUE(lists == s.lists) << "replayed lists differ: " << lists.size() << " bytes against "
                                  << s.lists.size();
    const std::vector<float> samples = wavSamples(dir / "s.wav");
    ASSERT_EQ(samples.size(), s.samples.size());
    EXPECT_EQ(std::memcmp(samples.data(), s.samples.data(), samples.size() * sizeof(float)), 0);
    const std::vector<uint8_t> nv = fileBytes(dir / "nv.bin");
    ASSERT_EQ(nv.size(), 256u);
    EXPECT_TRUE(std::equal(nv.begin(), nv.end(), s.nvram.begin()));
  }
}

// The same session replayed in the window while the player presses keys: they reach neither the
// machine nor the program, except the menu's, which pauses the replay; the lists and the sound
// are the session's and the message says it verified.
TEST_F(WindowSession, WindowReplayIgnoresThePlayersKeysAndVerifies) {
  const outcome s = session(0, 200, 205);
  g = std::make_unique<app::game>(host);
  g->gpu = std::make_unique<apptest::recRenderer>();
  g->machine = board::New(*roms);
  board::Board& b = *g->machine;
  std::string lists;
  b.AVG->Frame = [&](std::span<const avg::Point> pts) {
    g->frameHook(pts);
    lists += listLine(b.Ticks, b.AVG->Lists, pts);
  };
  ASSERT_EQ(app::startReplay(*g, s.file.string()), "");
  std::vector<float> samples;
  for (int t = 0; t < 240; t++) {
    platform::Input in;
    for (Key k : {Key::Z, Key::ArrowLeft, Key::C, Key::F1}) in.Press(k);
    if (t % 25 == 0) in.Press(Key::Digit5);
    if (t == 40) in.Press(Key::F2);  // the look: the program's own, not passed on either
    if (t == 50 || t == 60) in.Press(Key::Escape);
    const uint64_t before = b.Ticks;
    tick(in);
    if (t == 50) {
      EXPECT_TRUE(g->menu.open);
    }
    if (b.Ticks != before) samples.insert(samples.end(), g->samples.begin(), g->samples.end());
  }
  EXPECT_FALSE(g->menu.open);
  EXPECT_EQ(g->settings.look(), app::Settings{}.look());
  EXPECT_EQ(g->toast, "REPLAY VERIFIED");
  EXPECT_EQ(b.Ticks, 200u);
  EXPECT_TRUE(lists == s.lists);
  ASSERT_EQ(samples.size(), s.samples.size());
  EXPECT_EQ(std::memcmp(samples.data(), s.samples.data(), samples.size() * sizeof(float)), 0);
}

// The machine jumping outside the recording's inputs: announced (the reset key, a state loaded
// through the front end), the recording is finished there and verifies; unannounced, it stops
// unfinished at the jump and replays up to its last whole block.
TEST_F(WindowSession, AJumpOfTheMachineEndsTheRecording) {
  enum jump { resetKey, announcedState, unannouncedState, stateKeys, rewindKey };
  struct {
    const char* what;
    jump how;
    const char* says;  // the message after the jump's tick
    bool finished;
    uint64_t ticks;  // from tick 20: to the jump at 150, or to the last block before it
    int status;
  } cases[] = {
      {"the reset key", resetKey, "MACHINE RESET", true, 130, 0},
      {"a state loaded, announced", announcedState, "RECORDING SAVED: ", true, 130, 0},
      {"a state loaded, unannounced", unannouncedState, "RECORDING STOPPED: ", false, 120, 4},
      {"a slot loaded with the state keys", stateKeys, "STATE 1 LOADED", true, 130, 0},
      {"rewind held", rewindKey, "RECORDING SAVED: ", true, 130, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g = std::make_unique<app::game>(host);
    g->gpu = std::make_unique<apptest::recRenderer>();
    fs::remove_all(dir / "recordings");
    roms = assets::Load({kCartridge}).roms;
    ASSERT_TRUE(roms);
    g->machine = board::New(*roms);
    g->machine->AVG->Frame = [this](std::span<const avg::Point> pts) { g->frameHook(pts); };
    g->machine->Reset();
    app::recorderOf(*g).recordingsFolder = (dir / "recordings").string();
    g->nvPath = (dir / "nvram.bin").string();  // the state slots go beside it
    std::vector<uint8_t> earlier;
    for (int t = 0; t < 200; t++) {
      platform::Input in = sessionKeys(t);
      if (t == 20) in.Press(Key::F9);
      if (t == 30) g->machine->SaveState(earlier);
      if (t == 30 && c.how == stateKeys) in.Press(Key::F5);
      if (t == 150) {
        if (c.how == resetKey) in.Press(Key::F4);
        if (c.how == stateKeys) in.Press(Key::F7);
        if (c.how == rewindKey) in.Press(Key::Backspace);
        if (c.how == announcedState) app::recorderMachineJump(*g);
        if (c.how == announcedState || c.how == unannouncedState) {
          ASSERT_EQ(g->machine->LoadState(earlier), "");
        }
      }
      tick(in);
      if (t == 150) {
        EXPECT_EQ(g->toast.rfind(c.says, 0), 0u) << g->toast;
      }
    }
    fs::path file;
    for (const auto& e : fs::directory_iterator(dir / "recordings")) file = e.path();
    const auto read = rec::ReadFile(file.string());
    ASSERT_TRUE(read.Recording) << read.Error;
    EXPECT_EQ(read.Recording->Finished, c.finished);
    EXPECT_EQ(read.Recording->Ticks, c.ticks);
    std::string out;
    EXPECT_EQ(runner("--test-cartridge --play " + q(file), &out), c.status) << out;
  }
}

class HeadlessRecording : public ::testing::Test {
 protected:
  void SetUp() override { dir = apptest::tempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;

  // The outputs of a run, as option text for the runner.
  std::string outputs(const std::string& tag) const {
    return " --lists " + q(dir / (tag + ".jsonl")) + " --wav " + q(dir / (tag + ".wav")) +
           " --dump-nvram " + q(dir / (tag + ".nv")) + " --dump-ram " + q(dir / (tag + ".ram"));
  }
  void expectSameOutputs(const std::string& a, const std::string& b) const {
    for (const char* ext : {".jsonl", ".wav", ".nv", ".ram"}) {
      const std::vector<uint8_t> x = fileBytes(dir / (a + ext)), y = fileBytes(dir / (b + ext));
      EXPECT_GT(x.size(), 100u) << ext;
      EXPECT_TRUE(x == y) << ext;
    }
  }
  // A recording of 300 ticks from power-on, with a coin, fire and the yoke.
  fs::path recordSession() {
    std::ofstream(dir / "in.txt") << "20 coin1 1\n26 coin1 0\n60 fire1 1\n90 fire1 0\n"
                                     "130 yokex 230\n200 yokey 20\n250 fire2 1\n";
    const fs::path file = dir / "session.dvr";
    std::string out;
    EXPECT_EQ(
        runner("--test-cartridge --ticks 300 --input " + q(dir / "in.txt") + " --record " + q(file),
               &out),
        0)
        << out;
    return file;
  }
};

TEST_F(HeadlessRecording, StartedFromASavedStateReplaysFromIt) {
  std::ofstream(dir / "in.txt") << "10 coin1 1\n16 coin1 0\n100 fire1 1\n"
                                   "200 yokex 40\n260 fire1 0\n300 coin1 1\n306 coin1 0\n"
                                   "350 fire3 1\n380 yokey 200\n";
  const std::string script = " --input " + q(dir / "in.txt");
  std::string out;
  ASSERT_EQ(
      runner("--test-cartridge --ticks 240" + script + " --save-state " + q(dir / "s.state"), &out),
      0)
      << out;
  // From the state (tick 240, fire held), the script goes on and is recorded.
  ASSERT_EQ(runner("--test-cartridge --ticks 200" + script + " --load-state " + q(dir / "s.state") +
                       " --record " + q(dir / "r.dvr") + outputs("run"),
                   &out),
            0)
      << out;
  const auto read = rec::ReadFile((dir / "r.dvr").string());
  ASSERT_TRUE(read.Recording) << read.Error;
  EXPECT_EQ(read.Recording->Head.StartState, fileBytes(dir / "s.state"));
  EXPECT_EQ(read.Recording->Ticks, 200u);
  EXPECT_FALSE(read.Recording->Changes.empty());

  // Recording changes nothing the machine gives out.
  ASSERT_EQ(runner("--test-cartridge --ticks 200" + script + " --load-state " + q(dir / "s.state") +
                       outputs("plain"),
                   &out),
            0)
      << out;
  expectSameOutputs("run", "plain");
  ASSERT_EQ(runner("--test-cartridge --play " + q(dir / "r.dvr") + outputs("replay"), &out), 0)
      << out;
  EXPECT_NE(out.find("replay verified: 200 ticks"), std::string::npos) << out;
  expectSameOutputs("run", "replay");
  // The lists are numbered by the machine's ticks, from the state's on.
  EXPECT_EQ(fileText(dir / "replay.jsonl").rfind("{\"tick\": 240, ", 0), 0u);
}

TEST_F(HeadlessRecording, VerdictsOnGoodDivergingDamagedAndUnfinishedFiles) {
  const fs::path good = recordSession();
  const std::vector<uint8_t> bytes = fileBytes(good);
  const auto read = rec::ReadFile(good.string());
  ASSERT_TRUE(read.Recording) << read.Error;
  const rec::recording r = *read.Recording;
  ASSERT_EQ(r.Checkpoints.size(), 5u);

  // Another coin at tick 150: the machine's state differs from the checkpoint at tick 180 on.
  rec::recording diverging = r;
  rec::change coin;
  coin.Tick = 150;
  coin.Mask = 1;  // the coin switch's bit, closed
  diverging.Changes.insert(std::find_if(diverging.Changes.begin(), diverging.Changes.end(),
                                        [](const rec::change& c) { return c.Tick > 150; }),
                           coin);
  rec::change open = coin;
  open.Tick = 156;
  diverging.Changes.insert(std::find_if(diverging.Changes.begin(), diverging.Changes.end(),
                                        [](const rec::change& c) { return c.Tick > 156; }),
                           open);
  rec::recording otherSet = r;
  otherSet.Head.ROMSet ^= 1;
  rec::recording unfinished = r;
  unfinished.Finished = false;
  unfinished.Ticks = r.Checkpoints[2].Tick;
  unfinished.Checkpoints.resize(3);
  std::erase_if(unfinished.Changes,
                [&](const rec::change& c) { return c.Tick >= unfinished.Ticks; });
  std::vector<uint8_t> flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x10;
  std::vector<uint8_t> cut = bytes;
  cut.resize(bytes.size() - 3);

  struct {
    const char* what;
    std::vector<uint8_t> file;
    int status;
    const char* says;
  } cases[] = {
      {"as recorded", bytes, 0, "replay verified: 300 ticks"},
      {"a coin more", rec::encode(diverging), 3, "replay diverged at tick 180"},
      {"another ROM set", rec::encode(otherSet), 2, "another ROM set"},
      {"a flipped bit", flipped, 2, "damaged"},
      {"cut inside a chunk", cut, 2, "damaged"},
      {"no end (a crash)", rec::encode(unfinished), 4, "unfinished recording: 180 ticks played"},
      {"not a recording", std::vector<uint8_t>(64, 'x'), 2, "not a recording"},
  };
  for (const auto& c : cases) {
    writeBytes(dir / "case.dvr", c.file);
    std::string out;
    EXPECT_EQ(runner("--test-cartridge --play " + q(dir / "case.dvr"), &out), c.status) << c.what;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
  }
  std::string out;
  EXPECT_EQ(runner("--test-cartridge --play " + q(dir / "absent.dvr"), &out), 2);
  EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
  // A replay brings its own inputs: a script beside it is refused.
  EXPECT_EQ(runner("--test-cartridge --play " + q(good) + " --input " + q(dir / "in.txt"), &out),
            2);
  EXPECT_NE(out.find("brings its own"), std::string::npos) << out;
}

// A runner killed while recording (no chance to finish the file) leaves a recording that
// replays up to its last whole block, told apart from a damaged one.
TEST_F(HeadlessRecording, KilledWhileRecordingLeavesAFileThatReplaysUnfinished) {
  const fs::path file = dir / "killed.dvr";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string out = file.string();
    ::execl(kRunner.c_str(), kRunner.c_str(), "--test-cartridge", "--ticks", "10000000", "--record",
            out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits for three blocks to reach the file (whatever the machine's speed), then kills.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  size_t blocks = 0;
  while (blocks < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto r = rec::ReadFile(file.string());
    blocks = r.Recording ? r.Recording->Checkpoints.size() : 0;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_GE(blocks, 3u);

  const auto read = rec::ReadFile(file.string());
  ASSERT_TRUE(read.Recording) << read.Error;
  EXPECT_FALSE(read.Recording->Finished);
  const uint64_t ticks = read.Recording->Ticks;
  EXPECT_GE(ticks, 180u);
  EXPECT_EQ(ticks % rec::kBlockTicks, 0u);
  std::string out;
  EXPECT_EQ(runner("--test-cartridge --play " + q(file), &out), 4) << out;
  EXPECT_NE(out.find("unfinished recording: " + std::to_string(ticks) + " ticks played"),
            std::string::npos)
      << out;
}

}  // namespace
