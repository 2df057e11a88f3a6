// Run-ahead through the headless runner on the test cartridge: the real timeline's sound and
// memories are bit for bit those of a run without it, and the lists shown answer the yoke N
// ticks sooner, never before the tick of the input.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "game_fixture.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

const std::string kRunner = DRAVONEK_HEADLESS;
const std::string kCartridge = DRAVONEK_CARTRIDGE;

class RunAhead : public ::testing::Test {
 protected:
  void SetUp() override { dir = apptest::tempDir(); }
  void TearDown() override { fs::remove_all(dir); }
  int run(const std::string& args, std::string* out = nullptr) {
    return testsupport::runProgram(kRunner, "'" + kCartridge + "' " + args, out);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  bytes read(const std::string& name) const { return testsupport::fileBytes(path(name)); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
  }
  fs::path dir;
};

// Per tick, the crosshair's position in the last list of that tick (the cartridge draws it as the
// only points of colour 5 and intensity 200; the first ends its horizontal bar at cx + 6). A
// point's beam time may follow its intensity.
std::map<uint64_t, std::pair<int64_t, int64_t>> crosshairs(const std::string& file) {
  std::map<uint64_t, std::pair<int64_t, int64_t>> at;
  std::ifstream f(file);
  std::string line;
  const std::regex tickRe("\"tick\": ([0-9]+)");
  const std::regex crossRe(
      "\\{\"x\": (-?[0-9]+), \"y\": (-?[0-9]+), \"color\": 5, "
      "\"intensity\": 200[,}]");
  while (std::getline(f, line)) {
    std::smatch m, c;
    if (!std::regex_search(line, m, tickRe) || !std::regex_search(line, c, crossRe)) continue;
    at[std::stoull(m[1])] = {std::stoll(c[1]) / 65536 - 6, std::stoll(c[2]) / 65536};
  }
  return at;
}

TEST_F(RunAhead, TheRealTimelineIsTheSame) {
  // The yoke swept, fire pressed twice (sound), two coins (NVRAM written, speech).
  std::string script;
  for (int t = 0; t < 300; t += 7) {
    script += std::to_string(t) + " yokex " + std::to_string((t * 13) % 256) + "\n";
  }
  script += "50 fire1 1\n54 fire1 0\n120 coin1 1\n126 coin1 0\n200 fire1 1\n230 fire1 0\n";
  script += "240 coin2 1\n244 coin2 0\n";
  std::string sorted;
  {
    // The script's lines in tick order.
    std::multimap<int, std::string> lines;
    size_t at = 0;
    while (at < script.size()) {
      const size_t end = script.find('\n', at);
      const std::string line = script.substr(at, end - at);
      lines.emplace(std::stoi(line), line);
      at = end + 1;
    }
    for (const auto& [t, line] : lines) sorted += line + "\n";
  }
  write("in.txt", sorted);
  auto outputs = [&](int n) {
    const std::string tag = std::to_string(n);
    std::string out;
    EXPECT_EQ(
        run("--ticks 300 --input '" + path("in.txt") + "' --run-ahead " + tag + " --wav '" +
                path("s" + tag + ".wav") + "' --dump-ram '" + path("r" + tag) + "' --dump-nvram '" +
                path("n" + tag) + "' --dump-sound-ram '" + path("d" + tag) + "'",
            &out),
        0)
        << out;
    return std::array<bytes, 4>{read("s" + tag + ".wav"), read("r" + tag), read("n" + tag),
                                read("d" + tag)};
  };
  const auto plain = outputs(0);
  ASSERT_GT(plain[0].size(), 300u * 800 * 4);
  ASSERT_NE(plain[2], bytes(256, 0));  // the coins are in the cells
  for (int n = 1; n <= 3; n++) {
    const auto ahead = outputs(n);
    EXPECT_EQ(ahead[0], plain[0]) << "sound, run-ahead " << n;
    EXPECT_EQ(ahead[1], plain[1]) << "main RAM, run-ahead " << n;
    EXPECT_EQ(ahead[2], plain[2]) << "NVRAM, run-ahead " << n;
    EXPECT_EQ(ahead[3], plain[3]) << "sound RAM, run-ahead " << n;
  }
  EXPECT_EQ(run("--ticks 1 --run-ahead 4"), 2);
  EXPECT_EQ(run("--ticks 1 --run-ahead x"), 2);
}

TEST_F(RunAhead, TheCrosshairAnswersNTicksSoonerButNeverBeforeTheInput) {
  constexpr uint64_t kMove = 60;
  write("in.txt", "0 yokex 128\n0 yokey 128\n60 yokex 200\n60 yokey 40\n");
  const std::pair<int64_t, int64_t> before{125, 140}, after{125 + 72, 140 + 88};
  auto firstMoved = [&](int n, std::map<uint64_t, std::pair<int64_t, int64_t>>& at) {
    const std::string file = path("l" + std::to_string(n) + ".jsonl");
    EXPECT_EQ(run("--ticks 90 --input '" + path("in.txt") + "' --lists '" + file +
                  "' --run-ahead " + std::to_string(n)),
              0);
    at = crosshairs(file);
    for (const auto& [t, xy] : at) {
      if (xy == after) return t;
      EXPECT_EQ(xy, before) << "tick " << t;
    }
    return uint64_t{0};
  };
  std::map<uint64_t, std::pair<int64_t, int64_t>> plainAt;
  const uint64_t plain = firstMoved(0, plainAt);
  // Without run-ahead the program's double-buffered lists show the move a tick or two late.
  ASSERT_GT(plain, kMove);
  ASSERT_LE(plain, kMove + 2);
  for (int n = 1; n <= 3; n++) {
    std::map<uint64_t, std::pair<int64_t, int64_t>> at;
    const uint64_t moved = firstMoved(n, at);
    EXPECT_EQ(moved, std::max<uint64_t>(kMove, plain - uint64_t(n))) << "run-ahead " << n;
    EXPECT_GT(at.size(), 60u) << "run-ahead " << n;
  }
}

TEST_F(RunAhead, AStateSavedHalfwayGoesOnAsTheWholeRun) {
  // Inputs on both sides of the save; the looks cross it.
  write("in.txt",
        "0 yokex 200\n100 fire1 1\n104 fire1 0\n298 yokey 60\n350 coin1 1\n354 coin1 0\n"
        "450 fire1 1\n460 fire1 0\n");
  const std::string in = " --input '" + path("in.txt") + "' --run-ahead 2";
  auto outputs = [&](const std::string& tag) {
    return " --wav '" + path(tag + ".wav") + "' --lists '" + path(tag + ".jsonl") +
           "' --dump-ram '" + path(tag + ".ram") + "' --dump-nvram '" + path(tag + ".nv") + "'";
  };
  ASSERT_EQ(run("--ticks 600" + in + outputs("whole")), 0);
  ASSERT_EQ(run("--ticks 300" + in + " --save-state '" + path("half.state") + "'" + outputs("a")),
            0);
  ASSERT_EQ(run("--ticks 300 --load-state '" + path("half.state") + "'" + in + outputs("b")), 0);
  // The WAV's samples: what follows its data chunk's head.
  auto samples = [&](const std::string& tag) {
    const bytes w = read(tag + ".wav");
    const std::string_view text(reinterpret_cast<const char*>(w.data()), w.size());
    const size_t at = text.find("data");
    EXPECT_NE(at, std::string_view::npos) << tag;
    return at == std::string_view::npos ? bytes{} : bytes(w.begin() + ptrdiff_t(at + 8), w.end());
  };
  bytes joined = samples("a");
  const bytes second = samples("b");
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(joined, samples("whole"));
  bytes lists = read("a.jsonl");
  const bytes rest = read("b.jsonl");
  lists.insert(lists.end(), rest.begin(), rest.end());
  EXPECT_EQ(lists, read("whole.jsonl"));
  EXPECT_EQ(read("b.ram"), read("whole.ram"));
  EXPECT_EQ(read("b.nv"), read("whole.nv"));
}

}  // namespace
