// The whole machine end to end: the headless runner on the test cartridge, checked through its
// outputs against the cartridge's documented addresses and fixed points.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Both macros have to be supplied by the build as string literals; without them this does not
// compile.
const std::string kRunner = DRAVONEK_HEADLESS;
const std::string kCartridge = DRAVONEK_CARTRIDGE;

// Cartridge facts (tools/cartridge/README.md).
constexpr size_t kSelfCheck = 0x2FF0;  // 0x5A = pass
constexpr uint8_t kPass = 0x5A;

// Gives each test a scratch directory of its own, where the runner's outputs and the input scripts
// live, and helpers that turn a bare file name into a path in it. A test hands the runner a path
// there and reads the file back afterwards.
class Cartridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so a missing cartridge shows as one clear
    // message, not as a failing run.
    ASSERT_TRUE(fs::exists(kCartridge)) << kCartridge;
    // The process id keeps test programs running side by side apart, and the test's name keeps the
    // tests of one program apart.
    dir = fs::temp_directory_path() /
          ("dravonek-cart-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier process with the same id is emptied first, or a test could
    // read old output where the runner wrote none.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the runner with the arguments; returns its exit status and fills out with its output.
  int run(const std::string& args, std::string* out = nullptr) {
    return testsupport::runProgram(kRunner, args, out);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::vector<uint8_t> bytes(const std::string& name) const {
    return testsupport::fileBytes(path(name));
  }
  void write(const std::string& name, const std::string& text) const {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the runner is started on it.
    std::ofstream(path(name)) << text;
  }
  fs::path dir;
};

// Writes every entry of a zip archive into dir; returns the number written.
int extract(const std::string& zipPath, const fs::path& dir) {
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  // -1 is below any count a caller asks for, so an archive that does not open fails the same check
  // as one with too few entries.
  if (!z) return -1;
  int written = 0;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); i++) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) continue;
    std::vector<char> data(st.size);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (!f) continue;
    // Only an entry read to its full size is written and counted; a short read is left out and
    // shows up as a lower return value.
    const bool ok = zip_fread(f, data.data(), st.size) == zip_int64_t(st.size);
    zip_fclose(f);
    if (!ok) continue;
    std::ofstream(dir / st.name, std::ios::binary).write(data.data(), data.size());
    written++;
  }
  // Nothing was changed, so the archive is discarded, which frees it without writing anything
  // back.
  zip_discard(z);
  return written;
}

// Root mean square over the samples from up to, but not including, to, which must be the greater.
// The divisor is the length asked for, so samples past the end count as silence.
double rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < s.size(); i++) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

struct Stats {
  uint64_t ticks = 0, cycles = 0, lists = 0, samples = 0;
};
Stats parseStats(const std::string& text) {
  Stats st;
  // Finds the first "name": number in the text. The quotes are part of the pattern, so a longer
  // key that merely ends in the name does not match. A missing field reads as 0.
  auto field = [&](const char* name) -> uint64_t {
    std::smatch m;
    std::regex re(std::string("\"") + name + "\": ([0-9]+)");
    return std::regex_search(text, m, re) ? std::stoull(m[1]) : 0;
  };
  st.ticks = field("ticks");
  st.cycles = field("cycles");
  st.lists = field("lists");
  st.samples = field("samples");
  return st;
}

// One line of the lists file. points and cycles run in parallel: the same index means the same
// point.
struct List {
  uint64_t tick = 0;
  std::vector<std::array<int64_t, 4>> points;  // x, y, color, intensity
  std::vector<int64_t> cycles;                 // each point's beam time, -1 where not given
};
std::vector<List> readLists(const std::string& file) {
  std::vector<List> lists;
  std::ifstream f(file);
  std::string line;
  const std::regex tickRe("\"tick\": ([0-9]+)");
  // The cycle is an optional fifth group, so points written without a beam time match as well. The
  // other fields must come in exactly this order and spacing; a point written otherwise is passed
  // over.
  const std::regex pointRe(
      "\\{\"x\": (-?[0-9]+), \"y\": (-?[0-9]+), \"color\": ([0-9]+), \"intensity\": ([0-9]+)"
      "(?:, \"cycle\": ([0-9]+))?\\}");
  while (std::getline(f, line)) {
    List l;
    std::smatch m;
    if (std::regex_search(line, m, tickRe)) l.tick = std::stoull(m[1]);
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pointRe);
         it != std::sregex_iterator(); ++it) {
      l.points.push_back(
          {std::stoll((*it)[1]), std::stoll((*it)[2]), std::stoll((*it)[3]), std::stoll((*it)[4])});
      l.cycles.push_back((*it)[5].matched ? std::stoll((*it)[5]) : -1);
    }
    // A line without points is kept as an empty list, so the number of lists equals the number of
    // lines and can be held against the runner's own count.
    lists.push_back(std::move(l));
  }
  return lists;
}

TEST_F(Cartridge, VerifyIdentifiesAllThirteenFiles) {
  std::string out;
  EXPECT_EQ(run("'" + kCartridge + "' --verify", &out), 0) << out;
  std::istringstream lines(out);
  std::string line;
  int ok = 0;
  while (std::getline(lines, line)) ok += line.find(" ok ") != std::string::npos;
  EXPECT_EQ(ok, 13) << out;

  // The same files in a folder, two of them left out.
  ASSERT_GE(extract(kCartridge, dir), 13);
  // With two files gone the exit status must turn from 0 to 1, and exactly these two may be
  // reported: the count of 2 below rules out a third.
  fs::remove(dir / "136021-105.1l");
  fs::remove(dir / "136021-111.7j");
  EXPECT_EQ(run("'" + dir.string() + "' --verify", &out), 1);
  EXPECT_NE(out.find("136021-105.1l    missing"), std::string::npos) << out;
  EXPECT_NE(out.find("136021-111.7j    missing"), std::string::npos) << out;
  int missing = 0;
  std::istringstream again(out);
  while (std::getline(again, line)) missing += line.find("missing") != std::string::npos;
  EXPECT_EQ(missing, 2);
}

TEST_F(Cartridge, SelfCheckPassesAndListsArriveEveryTick) {
  std::string out;
  ASSERT_EQ(run("'" + kCartridge + "' --ticks 120 --stats --dump-ram '" + path("ram.bin") +
                    "' --lists '" + path("lists.jsonl") + "'",
                &out),
            0)
      << out;
  auto ram = bytes("ram.bin");
  ASSERT_EQ(ram.size(), 12288u);
  EXPECT_EQ(ram[kSelfCheck], kPass);
  EXPECT_EQ(ram[kSelfCheck + 1], 0);
  EXPECT_EQ(ram[kSelfCheck + 2], 0);
  EXPECT_EQ(ram[0x2FF3], 0x80);  // the start-up ping's reply

  auto lists = readLists(path("lists.jsonl"));
  // 120 ticks are run; the bound leaves room for the ticks before the first delivery.
  ASSERT_GT(lists.size(), 100u);
  // From the first delivery on, every tick delivers at least one list.
  std::map<uint64_t, int> perTick;
  for (const List& l : lists) perTick[l.tick]++;
  // Indexing the map makes a 0 for a tick without lists, so a gap fails the check here.
  for (uint64_t t = lists.front().tick; t < 120; t++) EXPECT_GE(perTick[t], 1) << "tick " << t;
  // The border's fixed points open every list.
  const std::array<std::array<int64_t, 4>, 7> fixed = {{{8192000, 9175040, 0, 0},
                                                        {327680, 18022400, 7, 0},
                                                        {327680, 327680, 7, 255},
                                                        {16056320, 327680, 7, 255},
                                                        {16056320, 18022400, 7, 255},
                                                        {327680, 18022400, 7, 255},
                                                        {8192000, 9175040, 0, 0}}};
  for (const List& l : lists) {
    // Checked first, because the loop below indexes as many points as there are fixed ones.
    ASSERT_GE(l.points.size(), fixed.size());
    // Coordinates are in 65536ths: 327680 is 5, 16056320 is 245 and 18022400 is 275. The beam
    // starts at the centre (125, 140), moves dark to the corner (5, 275), draws the four sides at
    // intensity 255 and returns dark to the centre.
    for (size_t i = 0; i < fixed.size(); i++) EXPECT_EQ(l.points[i], fixed[i]) << "point " << i;
    // Each point carries the time the beam reached it, in the beam's order and within the
    // tick in which the list was drawn.
    for (size_t i = 0; i < l.cycles.size(); i++) {
      // The first point must be at cycle 1 or later, which also fails a point without a time, read
      // as -1. Equal times are allowed for neighbours.
      ASSERT_GE(l.cycles[i], i ? l.cycles[i - 1] : 1) << "point " << i;
      // 25200 cycles are one tick: 1512000 a second over 60 ticks.
      ASSERT_LT(l.cycles[i], 25200) << "point " << i;
    }
  }
  // One sample per 31.5 cycles, to within one.
  Stats st = parseStats(out);
  EXPECT_EQ(st.ticks, 120u);
  EXPECT_EQ(st.lists, lists.size());
  // 1512000 / 48000 = 31.5, so a tick of 25200 cycles gives 800 samples and 120 ticks about 96000.
  EXPECT_NEAR(double(st.samples), double(st.cycles) * 48000.0 / 1512000.0, 1.0);
}

// The crosshair's points: colour 5, intensity 200; (cx + 6, cy) ends its horizontal bar.
std::pair<double, double> crosshair(const List& l) {
  // The first match wins, and taking 6 off its x gives the centre: a bar ending at 131 means cx =
  // 125. Writing i + 1 < size keeps an empty list from wrapping round. Without a match the result
  // is (-1, -1), which equals no position expected here.
  for (size_t i = 0; i + 1 < l.points.size(); i++) {
    const auto& p = l.points[i];
    if (p[2] == 5 && p[3] == 200) return {double(p[0]) / 65536.0 - 6, double(p[1]) / 65536.0};
  }
  return {-1, -1};
}

TEST_F(Cartridge, CrosshairFollowsTheYoke) {
  write("in.txt", "0 yokex 128\n0 yokey 128\n60 yokex 200\n60 yokey 40\n");
  ASSERT_EQ(run("'" + kCartridge + "' --ticks 90 --input '" + path("in.txt") + "' --lists '" +
                path("lists.jsonl") + "'"),
            0);
  auto lists = readLists(path("lists.jsonl"));
  ASSERT_GT(lists.size(), 60u);
  const List* before = nullptr;
  for (const List& l : lists) {
    // Ends on the last list before tick 58, a little ahead of the yoke's move at tick 60. The
    // pointer is into lists, which must not change while it is used.
    if (l.tick < 58) before = &l;
  }
  ASSERT_NE(before, nullptr);
  auto [x0, y0] = crosshair(*before);
  EXPECT_DOUBLE_EQ(x0, 125);
  EXPECT_DOUBLE_EQ(y0, 140);
  auto [x1, y1] = crosshair(lists.back());
  // The crosshair moves one unit for each yoke step away from 128: x is 125 + 72 = 197.
  EXPECT_DOUBLE_EQ(x1, 125 + (200 - 128));
  // The vertical axis is reversed: a yoke value 88 below 128 raises y from 140 to 228.
  EXPECT_DOUBLE_EQ(y1, 140 - (40 - 128));
}

// The count is kept in four cells, one hexadecimal digit each, highest first: cells 0, 0, 1, 2
// would be 18. The caller makes sure that there are at least four.
int coinCount(const std::vector<uint8_t>& nv) {
  return nv[0] * 4096 + nv[1] * 256 + nv[2] * 16 + nv[3];
}

TEST_F(Cartridge, CoinsCountIntoNonVolatileRAMAcrossRuns) {
  write("coins.txt", "30 coin1 1\n40 coin1 0\n60 coin2 1\n70 coin2 0\n");
  // No --nvram here, so the count of 2 also shows that a fresh memory starts from zero.
  ASSERT_EQ(run("'" + kCartridge + "' --ticks 100 --input '" + path("coins.txt") +
                "' --dump-nvram '" + path("nv1.bin") + "'"),
            0);
  auto nv1 = bytes("nv1.bin");
  ASSERT_EQ(nv1.size(), 256u);
  EXPECT_EQ(coinCount(nv1), 2);

  write("one.txt", "30 coin1 1\n40 coin1 0\n");
  // Starts from the first run's dump, so one more coin must give 3; a count not carried over would
  // give 1.
  ASSERT_EQ(run("'" + kCartridge + "' --ticks 100 --nvram '" + path("nv1.bin") + "' --input '" +
                path("one.txt") + "' --dump-nvram '" + path("nv2.bin") + "' --dump-ram '" +
                path("ram.bin") + "'"),
            0);
  auto nv2 = bytes("nv2.bin");
  EXPECT_EQ(coinCount(nv2), 3);
  auto ram = bytes("ram.bin");
  // The cartridge's copy in RAM is a 16-bit number, high byte first.
  EXPECT_EQ(ram[0x2FF6] << 8 | ram[0x2FF7], 3);
}

TEST_F(Cartridge, FireAndCoinMakeSoundAndSpeech) {
  write("in.txt", "100 fire1 1\n104 fire1 0\n200 coin1 1\n204 coin1 0\n");
  ASSERT_EQ(run("'" + kCartridge + "' --ticks 260 --input '" + path("in.txt") + "' --wav '" +
                path("out.wav") + "' --dump-sound-ram '" + path("snd.bin") + "'"),
            0);
  auto s = testsupport::wavSamples(bytes("out.wav"));
  // Asking for 799 a tick allows a little slack and still covers the last window, which ends at
  // 226 * 800 = 180800 of at least 207740 samples.
  ASSERT_GE(s.size(), 260u * 799);
  auto tick = [](int t) { return size_t(t) * 800; };
  // The quiet window ends where fire is pressed, at tick 100; the two others open a few ticks
  // after their button goes down.
  const double silent = rms(s, tick(60), tick(100));
  const double fire = rms(s, tick(102), tick(115));
  const double speech = rms(s, tick(206), tick(226));
  EXPECT_LT(silent, 1e-3);
  // One POKEY channel at full volume swings the mix by about 0.07; the phrase is louder.
  EXPECT_GT(fire, 0.005);
  EXPECT_GT(speech, 0.02);
  auto snd = bytes("snd.bin");
  ASSERT_EQ(snd.size(), 2048u);
  // The dump begins at address $2000, so the subtraction turns an address into an index.
  EXPECT_EQ(snd[0x2000 - 0x2000], 0x10);  // last command: the coin's phrase
  EXPECT_GE(snd[0x2004 - 0x2000], 1);     // the phrase was sent completely
}

TEST_F(Cartridge, BadArgumentsAndInputFiles) {
  write("bad.txt", "0 fire1 1\n5 warp 1\n");
  std::string out;
  // The unknown input name stands on the script's second line, and the message has to say so.
  // Wrong arguments and unusable input files end with 2, a cartridge that cannot be found with 1.
  EXPECT_EQ(run("'" + kCartridge + "' --ticks 5 --input '" + path("bad.txt") + "'", &out), 2);
  EXPECT_NE(out.find("line 2"), std::string::npos) << out;
  EXPECT_EQ(run("'" + kCartridge + "' --ticks x"), 2);
  // 256 is the first value that does not fit the eight switches of a byte.
  EXPECT_EQ(run("'" + kCartridge + "' --dsw0 256"), 2);
  EXPECT_EQ(run("'" + kCartridge + "' --input '" + path("absent.txt") + "'"), 2);
  EXPECT_EQ(run("'" + kCartridge + "' --bogus"), 2);
  EXPECT_EQ(run("'" + path("nothing-here") + "' --ticks 1"), 1);
}

// A run cut in two through a state gives, output for output, the second half of the whole run:
// the same script drives both halves, with a fire button held across the cut.
TEST_F(Cartridge, StateSavedHalfwayGoesOnAsTheWholeRun) {
  // The coin is held across the cut as well, from 290 to 310. The script's times must count the
  // machine's ticks, not the run's, or the second half would act on them 300 ticks late.
  write("in.txt",
        "100 fire1 1\n250 yokex 200\n290 coin1 1\n310 coin1 0\n330 yokey 60\n"
        "400 fire1 0\n");
  const std::string cart = "'" + kCartridge + "' --input '" + path("in.txt") + "'";
  auto outputs = [&](const std::string& tag) {
    return " --wav '" + path(tag + ".wav") + "' --lists '" + path(tag + ".jsonl") +
           "' --dump-ram '" + path(tag + ".ram") + "' --dump-nvram '" + path(tag + ".nv") +
           "' --dump-sound-ram '" + path(tag + ".snd") + "'";
  };
  ASSERT_EQ(run(cart + " --ticks 600" + outputs("whole")), 0);
  // The first half writes only the state, so whatever the second half needs has to come from that
  // file and the script.
  ASSERT_EQ(run(cart + " --ticks 300 --save-state '" + path("half.state") + "'"), 0);
  std::string out;
  ASSERT_EQ(
      run(cart + " --ticks 300 --load-state '" + path("half.state") + "'" + outputs("rest"), &out),
      0)
      << out;

  const std::vector<float> whole = testsupport::wavSamples(bytes("whole.wav"));
  const std::vector<float> rest = testsupport::wavSamples(bytes("rest.wav"));
  // 800 samples a tick, and a few more as the ticks' last instructions run over.
  ASSERT_GE(whole.size(), 600u * 800);
  ASSERT_GE(rest.size(), 300u * 800);
  // The first half gives slightly more than 300 * 800 samples, so the second half's start in the
  // whole run is not at a round number.
  ASSERT_LT(rest.size(), whole.size() - 300 * 800);
  // The two are therefore lined up at their ends, skipping as many samples as the first half made.
  // The comparison is of the floats' bytes, with no tolerance.
  EXPECT_EQ(std::memcmp(rest.data(), whole.data() + (whole.size() - rest.size()), rest.size() * 4),
            0);
  // The lists from tick 300 on, with their tick and list numbers.
  std::vector<std::string> wholeLines, restLines;
  for (auto [file, lines] : {std::pair{"whole.jsonl", &wholeLines}, {"rest.jsonl", &restLines}}) {
    std::ifstream f(path(file));
    for (std::string line; std::getline(f, line);) {
      // The number after the line's first colon is taken as the tick, so the tick must be the
      // first field. A resumed run that counted from 0 again would lose its lists here.
      if (std::stoi(line.substr(line.find(':') + 1)) >= 300) lines->push_back(line);
    }
  }
  // Also keeps two empty collections from passing as equal.
  ASSERT_GT(restLines.size(), 290u);
  EXPECT_EQ(restLines, wholeLines);
  for (const char* memory : {".ram", ".nv", ".snd"}) {
    EXPECT_EQ(bytes(std::string("rest") + memory), bytes(std::string("whole") + memory)) << memory;
  }
}

TEST_F(Cartridge, RefusedStateFileEndsTheRun) {
  ASSERT_EQ(run("'" + kCartridge + "' --ticks 10 --save-state '" + path("s.state") + "'"), 0);
  std::vector<uint8_t> state = bytes("s.state");
  // Keeps the cut below well inside the state's data and the subtraction from going below zero.
  ASSERT_GT(state.size(), 1000u);
  // One byte short is enough: the length in the state's header no longer agrees with the file.
  state.resize(state.size() - 1);
  std::ofstream(path("cut.state"), std::ios::binary)
      .write(reinterpret_cast<const char*>(state.data()),
             static_cast<std::streamsize>(state.size()));
  std::string out;
  EXPECT_EQ(run("'" + kCartridge + "' --ticks 10 --load-state '" + path("cut.state") + "'", &out),
            2);
  EXPECT_NE(out.find("cut.state: this state file is damaged"), std::string::npos) << out;
  EXPECT_EQ(run("'" + kCartridge + "' --load-state '" + path("absent.state") + "'", &out), 2);
  EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
  // The directories in this path do not exist, so the state cannot be written, and that too must
  // end the run with 2.
  EXPECT_EQ(run("'" + kCartridge + "' --ticks 1 --save-state '" + path("no/such/dir/s.state") + "'",
                &out),
            2);
  EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
}

}  // namespace
