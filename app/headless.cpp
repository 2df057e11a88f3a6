// dravonek-headless: runs the machine without a window, for tests, benchmarks, recordings and
// checking a ROM set.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "assets/roms.h"
#include "board/board.h"
#include "cli.h"
#include "headless_png.h"
#include "headless_replay.h"
#include "headless_script.h"
#include "headless_state.h"
#include "host_files.h"
#include "runahead.h"
#include "video.h"

namespace {

// Status 2 also covers output that cannot be written: a failure while the files are finished at
// the end of main replaces whatever status the replay gave.
constexpr int kExitOK = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitUsage = 2;

// What the command line asked for. An empty string means the option was not given, which works
// because the table's file rows refuse an empty name. The switch banks are optional instead, since
// 0 is a valid setting and has to differ from "leave the board's own".
struct Options {
  std::optional<std::string> romPath;
  bool verify = false;
  uint64_t ticks = 600;
  std::string input, nvram, wav, lists, dumpRAM, dumpNVRAM, dumpSoundRAM;
  std::optional<uint8_t> dsw0, dsw1;
  bool stats = false;
  std::string png;
  int width = 1280, height = 960;
  int frames = 1;
  int runAhead = 0;
  bool testCartridge = false;
  std::string play, record, video;
  bool sizeGiven = false, framesGiven = false;  // for the check that --png is there
  std::string loadState, saveState;
};

// Reads a whole string as a number from 0 to max; out is written on success alone, so a default
// already in it survives bad input. Base 0 lets the prefix choose the base: "0x1F" gives 31 and
// "010" gives 8, while "12k" is refused because parsing stops at the k.
bool parseUnsigned(const char* s, uint64_t max, uint64_t& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would look like a failure here.
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  // The minus test is needed because strtoull accepts a sign and negates the result into the
  // unsigned range instead of failing.
  if (errno != 0 || *end != '\0' || s[0] == '-' || v > max) return false;
  out = v;
  return true;
}

const app::cli::program kProgram = {
    "dravonek-headless",
    "[options] [ROMPATH]",
    "Runs the machine without a window, on the ROM set found as the window program finds it.",
    "The ROM set is searched for as by dravonek(6). Exit status: 0 on success, 1 for an\n"
    "incomplete ROM set, 2 for bad arguments or input files (or a damaged recording, or one\n"
    "made on another ROM set), 3 for a replay that diverged, 4 for a replay of an unfinished\n"
    "recording (played to its end, nothing to verify).\n",
};

// The option table: one row per option.
std::vector<app::cli::option> optionTable(Options& options) {
  // Each of these helpers builds a row's handler, which stores the value and returns an empty
  // string, or returns the error text. The handlers hold references into the Options object, so it
  // has to outlive the table made from it.
  auto file = [](std::string& dst) {
    return [&dst](const std::string& v) {
      if (v.empty()) return std::string("needs a file name");
      dst = v;
      return std::string();
    };
  };
  auto flag = [](bool& dst) {
    return [&dst](const std::string&) {
      dst = true;
      return std::string();
    };
  };
  // "255" and "0xFF" both store 255; "256" returns the error text and leaves the bank unset.
  auto byte = [](std::optional<uint8_t>& dst) {
    return [&dst](const std::string& v) {
      uint64_t n = 0;
      if (!parseUnsigned(v.c_str(), 255, n)) return "bad value '" + v + "' (0-255)";
      dst = static_cast<uint8_t>(n);
      return std::string();
    };
  };
  return {
      {"--verify", "", "list each ROM file as ok (and where) or missing, then exit",
       flag(options.verify)},
      {"--test-cartridge", "", "run the bundled test cartridge instead of a ROM set",
       flag(options.testCartridge)},
      {"--ticks", "N", "run N ticks of 1/60 s (default 600)",
       [&options](const std::string& v) {
         // The limit of 2^40 ticks is about 580 years of play at 60 ticks a second. Zero is
         // accepted: no tick runs, yet the dumps and the saved state are still written from the
         // starting machine.
         return parseUnsigned(v.c_str(), uint64_t{1} << 40, options.ticks)
                    ? std::string()
                    : "bad count '" + v + "'";
       }},
      {"--input", "FILE", "input script: lines TICK NAME VALUE, ticks in order",
       file(options.input)},
      {"--nvram", "FILE", "start with the non-volatile RAM from FILE (256 bytes)",
       file(options.nvram)},
      {"--dsw0", "N", "switch bank 0 (0-255)", byte(options.dsw0)},
      {"--dsw1", "N", "switch bank 1 (0-255)", byte(options.dsw1)},
      {"--wav", "FILE", "write the sound as 48000 Hz mono float WAV", file(options.wav)},
      {"--lists", "FILE", "write each display list as one JSON line", file(options.lists)},
      {"--dump-ram", "FILE", "write the main RAM at the end", file(options.dumpRAM)},
      {"--dump-nvram", "FILE", "write the non-volatile RAM at the end", file(options.dumpNVRAM)},
      {"--dump-sound-ram", "FILE", "write the sound board's RAM at the end",
       file(options.dumpSoundRAM)},
      {"--stats", "", "print a JSON line of counts, speed and memory", flag(options.stats)},
      {"--load-state", "FILE", "start from the state in FILE: its tick, inputs, NVRAM, switches",
       file(options.loadState)},
      {"--save-state", "FILE", "write the machine state to FILE after the last tick",
       file(options.saveState)},
      {"--png", "FILE", "draw the last lists through the beam renderer into FILE",
       file(options.png)},
      {"--size", "WxH", "the picture's size for --png and --video (default 1280x960)",
       [&options](const std::string& v) {
         auto size = app::scanSize(v.c_str());
         if (!size) return "bad size '" + v + "'";
         std::tie(options.width, options.height) = *size;
         // Noted apart from the numbers, because giving 1280x960 by hand cannot be told from the
         // default by its value.
         options.sizeGiven = true;
         return std::string();
       }},
      {"--frames", "K", "draw the last K lists for --png (1-1000, default 1)",
       [&options](const std::string& v) {
         uint64_t n = 0;
         // Zero is refused as well: the count becomes the number of slots in the ring of recent
         // lists that the picture is drawn from.
         if (!parseUnsigned(v.c_str(), 1000, n) || n < 1) return "bad count '" + v + "'";
         options.frames = static_cast<int>(n);
         options.framesGiven = true;
         return std::string();
       }},
      {"--run-ahead", "N", "show each tick's lists N ticks ahead (0-3; --lists, --png)",
       [&options](const std::string& v) {
         uint64_t n = 0;
         // Zero is valid here and leaves run-ahead off, unlike the count for --frames.
         if (!parseUnsigned(v.c_str(), app::kRunAheadMax, n)) return "bad count '" + v + "'";
         options.runAhead = static_cast<int>(n);
         return std::string();
       }},
      {"--play", "FILE",
       "replay a recording (.dvr) and check it: 0 verified, 3 diverged, 2 damaged",
       file(options.play)},
      {"--record", "FILE", "record the run (inputs from --input) as a recording (.dvr)",
       file(options.record)},
      {"--video", "FILE", "export the run as video: .mp4 (H.264, AAC) or .webm (VP9, Opus)",
       file(options.video)},
  };
}

// Reads the command line; an exit status when the program ends here (help, version, error).
std::optional<int> parseArgs(int argc, char** argv, Options& options) {
  // The table's handlers fill options while the line is parsed; the checks between options come
  // afterwards, when the order they were given in no longer matters.
  const std::vector<app::cli::option> table = optionTable(options);
  app::cli::parsed result = app::cli::parse(table, argc, argv);
  // Combinations are checked on an otherwise good command line alone, so a request for help or an
  // earlier error keeps its own outcome.
  if (result.what == app::cli::outcome::run) {
    if (result.positional.size() > 1) {
      result.what = app::cli::outcome::error;
      result.error = "more than one ROM path: '" + result.positional[1] + "'";
    } else if (!result.positional.empty() && options.testCartridge) {
      result.what = app::cli::outcome::error;
      result.error = "a ROM path and --test-cartridge: give one of them";
    } else if (options.png.empty() &&
               (options.framesGiven || (options.sizeGiven && options.video.empty()))) {
      // --size is fine with --video alone, but --frames is not: it counts the lists kept for the
      // still picture. With both given and neither output named, the message is the one about
      // --frames.
      result.what = app::cli::outcome::error;
      result.error = options.framesGiven ? "--frames needs --png" : "--size needs --png or --video";
    }
  }
  if (!result.positional.empty()) options.romPath = result.positional[0];
  return app::cli::finish(kProgram, table, result);
}

// 48000 Hz mono IEEE float WAV, written as the samples come and finished with the sizes.
class WavWriter {
 public:
  // Writes the header with zero sizes first to hold its 58 bytes; Close comes back and overwrites
  // it in place once the sample count is known.
  bool Open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    writeHeader(0);
    return true;
  }
  // Does nothing while no file is open, so the main loop can call it on every tick whether or not
  // --wav was given. Results of fwrite are not looked at here; the stream remembers an error until
  // Close.
  void Write(const std::vector<float>& s) {
    if (!f_ || s.empty()) return;
    std::fwrite(s.data(), sizeof(float), s.size(), f_);
    frames_ += s.size();
  }
  // True when no file was opened, so the caller needs no test of its own. The pointer is cleared
  // afterwards, which makes a second call harmless.
  bool Close() {
    if (!f_) return true;
    // fseek leaves the stream's error flag alone, where rewind would clear it and lose a write
    // that failed earlier in the run.
    std::fseek(f_, 0, SEEK_SET);
    writeHeader(frames_);
    bool ok = std::ferror(f_) == 0;
    // fclose stands before the && so that it runs even after an error; it also flushes the last
    // buffered bytes, which can fail on a full disk.
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
  }

 private:
  // The header's numbers go out low byte first, as RIFF requires, whatever the host's byte order:
  // 48000 (0xBB80) becomes 80 BB 00 00.
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f_);
  }
  void u16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f_);
  }
  void writeHeader(uint64_t frames) {
    // Four bytes per mono float sample: one second is 48000 frames and 192000 bytes of data.
    const uint32_t data = static_cast<uint32_t>(frames * 4);
    std::fwrite("RIFF", 1, 4, f_);
    // The RIFF size leaves out its own first 8 bytes: "WAVE" (4), the fmt chunk (8 + 18), the fact
    // chunk (8 + 4), the data chunk's header (8), then the samples. One second gives 50 + 192000 =
    // 192050. A change to any chunk below has to be carried into this sum.
    u32(4 + 26 + 12 + 8 + data);
    std::fwrite("WAVE", 1, 4, f_);
    std::fwrite("fmt ", 1, 4, f_);
    u32(18);
    u16(3);  // IEEE float
    u16(1);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(32);
    // The length of the format extension, none here; these two bytes are what make the fmt chunk
    // 18 long instead of 16.
    u16(0);
    // Formats other than plain PCM carry a fact chunk with the number of samples per channel.
    std::fwrite("fact", 1, 4, f_);
    u32(4);
    u32(static_cast<uint32_t>(frames));
    std::fwrite("data", 1, 4, f_);
    u32(data);
  }
  std::FILE* f_ = nullptr;
  uint64_t frames_ = 0;
};

// Both the short write and the close are checked, as buffered data may reach the disk only when
// the file is closed.
bool writeWhole(const std::string& path, const uint8_t* data, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, n, f) == n;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// Resident set size of this process in KB, or 0 when unknown.
uint64_t residentKB() {
  // The second number in statm is the resident size in pages, so it is multiplied by the page
  // size: 2560 pages of 4096 bytes are 10240 KB. Where there is no such file the result is 0.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

std::optional<std::string> readText(const std::string& path) {
  auto data = app::readRegularFile(path, 64u << 20);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

}  // namespace

// Arguments, ROM set, input script and recording are checked before the machine is built and
// before any output file is opened, so an error in those leaves existing outputs untouched. After
// the run each output is finished in turn, and a failure in one does not keep the others from
// being written.
int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> status = parseArgs(argc, argv, options)) return *status;

  std::vector<std::string> search;
  const std::string userRoms = app::userRomFolder();
  if (options.testCartridge) {
    std::optional<std::string> cartridge = app::findTestCartridge();
    if (!cartridge) {
      std::fprintf(stderr, "dravonek-headless: the test cartridge is not installed\n");
      return kExitIncomplete;
    }
    // The cartridge takes the place of the whole search list and then goes through the same
    // loading and checks as a ROM set.
    search = {*cartridge};
  } else {
    search = app::romSearch(options.romPath, app::programFolder(), app::homeFolder(), userRoms);
  }
  auto loaded = assets::Load(search);
  // Comes before the test for an incomplete set, so that the list is printed for one too; the exit
  // status still tells the two apart.
  if (options.verify) {
    for (size_t r = 0; r < assets::romTable.size(); r++) {
      const std::string& at = loaded.Found[r];
      if (at.empty()) {
        std::printf("%-16s missing\n", assets::romTable[r].Name);
      } else {
        std::printf("%-16s ok      %s\n", assets::romTable[r].Name, at.c_str());
      }
    }
    // The first place searched is taken to be the path from the command line, hence the test that
    // one was given.
    if (options.romPath && !loaded.Places.empty() &&
        loaded.Places[0].State == assets::placeState::absent) {
      std::printf("no such file or folder: %s\n", options.romPath->c_str());
    }
    for (const std::string& zip : loaded.Unreadable) {
      std::printf("unreadable zip archive: %s\n", zip.c_str());
    }
    return loaded.roms ? kExitOK : kExitIncomplete;
  }
  if (!loaded.roms) {
    const bool given = options.romPath.has_value();
    std::fprintf(stderr, "%s\n",
                 app::missingReport(loaded, given, userRoms, app::inBuildTree(app::programFolder()))
                     .c_str());
    return kExitIncomplete;
  }

  app::InputScript script;
  if (!options.input.empty()) {
    auto text = readText(options.input);
    if (!text) {
      std::fprintf(stderr, "dravonek-headless: cannot read %s\n", options.input.c_str());
      return kExitUsage;
    }
    script = app::parseInputScript(*text);
    if (!script.Error.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", options.input.c_str(),
                   script.Error.c_str());
      return kExitUsage;
    }
  }

  app::headlessReplay replay;
  if (!options.play.empty()) {
    // A recording supplies these itself, so mixing them in is refused rather than silently
    // ignored. Outputs such as --wav, --png or --video remain allowed.
    if (!options.nvram.empty() || options.dsw0 || options.dsw1 || !options.input.empty() ||
        !options.record.empty() || !options.loadState.empty()) {
      std::fprintf(stderr,
                   "dravonek-headless: --play brings its own start, inputs, switches and NVRAM\n");
      return kExitUsage;
    }
    if (std::string e = replay.Load(options.play); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", e.c_str());
      return app::kExitDamaged;
    }
  }
  // A replay runs for its own length, whatever --ticks says.
  const uint64_t ticks = replay.Playing() ? replay.Ticks() : options.ticks;

  auto b = board::New(*loaded.roms);
  if (!options.nvram.empty()) {
    // This read serves only to report a file that cannot be read. If loadNVRAM then returns
    // nothing, the board keeps the contents it was built with and the run goes on.
    if (!app::readRegularFile(options.nvram, 0)) {
      std::fprintf(stderr, "dravonek-headless: cannot read %s\n", options.nvram.c_str());
      return kExitUsage;
    }
    if (auto cells = app::loadNVRAM(options.nvram)) b->NVRAM = *cells;
  }
  // The order matters: single settings first, the saved state after them, so the state's own NVRAM
  // and switches win when both are given.
  if (options.dsw0) b->DSW0 = *options.dsw0;
  if (options.dsw1) b->DSW1 = *options.dsw1;
  if (!options.loadState.empty()) {
    const std::string error = app::loadStateFile(*b, options.loadState);
    if (!error.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  // The first tick's number: a loaded state's own, so that the input script goes on from there.
  uint64_t first = b->Ticks;

  std::FILE* lists = nullptr;
  if (!options.lists.empty()) {
    lists = std::fopen(options.lists.c_str(), "wb");
    if (!lists) {
      std::fprintf(stderr, "dravonek-headless: cannot write %s\n", options.lists.c_str());
      return kExitUsage;
    }
  }
  WavWriter wav;
  if (!options.wav.empty() && !wav.Open(options.wav)) {
    std::fprintf(stderr, "dravonek-headless: cannot write %s\n", options.wav.c_str());
    return kExitUsage;
  }

  // Declared outside the loop because show prints it with each list and the number of ticks run is
  // worked out from it afterwards.
  uint64_t tick = 0;
  // Counts the real ticks' lists for --stats; with run-ahead it can differ from the number shown.
  uint64_t delivered = 0;
  // The last K lists, for the picture.
  std::vector<std::vector<avg::Point>> recent(
      options.png.empty() ? 0 : static_cast<size_t>(options.frames));
  app::videoExport video;
  uint64_t shownCount = 0;  // lists shown: delivered, or with run-ahead the looks' last ones
  // The single way out for a list, to the video, the picture's ring and the JSON file. The points
  // are copied into the ring because the generator reuses its buffer. With three slots, the list
  // counted as 7 goes to slot 7 % 3 = 1, over the one counted as 4.
  auto show = [&](std::span<const avg::Point> pts, int number) {
    video.List(pts);
    if (!recent.empty()) recent[shownCount % recent.size()].assign(pts.begin(), pts.end());
    shownCount++;
    if (!lists) return;
    std::fprintf(lists, "{\"tick\": %" PRIu64 ", \"list\": %d, \"points\": [", tick, number);
    for (size_t i = 0; i < pts.size(); i++) {
      const avg::Point& p = pts[i];
      std::fprintf(lists,
                   "%s{\"x\": %d, \"y\": %d, \"color\": %d, \"intensity\": %d, \"cycle\": %u}",
                   i ? ", " : "", p.X, p.Y, p.Color, p.Intensity, unsigned{p.Cycle});
    }
    std::fputs("]}\n", lists);
  };
  // With run-ahead the lists of the real tick are not shown; the last one of its look is.
  bool looking = false;
  std::vector<avg::Point> lookList;
  int lookNumber = -1;  // the look's last list's number; -1: the look delivered none
  lookList.reserve(avg::kMaxPoints);
  // Runs inside RunTick and also while run-ahead looks forward, with the looking flag telling the
  // two apart. Lists of a look are not counted, and each overwrites the one before, so the last
  // remains. It refers to main's locals, which have to live as long as the machine runs.
  b->AVG->Frame = [&](std::span<const avg::Point> pts) {
    if (looking) {
      lookList.assign(pts.begin(), pts.end());
      lookNumber = b->AVG->Lists;
      return;
    }
    delivered++;
    if (options.runAhead == 0) show(pts, b->AVG->Lists);
  };
  app::lookAhead look;
  // Three ways to start: a replay prepares the machine, a loaded state goes on just as it was
  // stored, and anything else begins with a reset. The first tick is read again after Prepare,
  // since that may change the machine's tick.
  if (replay.Playing()) {
    if (std::string e = replay.Prepare(*b); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", options.play.c_str(), e.c_str());
      return app::kExitDamaged;
    }
    first = b->Ticks;
  } else if (options.loadState.empty()) {
    b->Reset();
  }
  // Has to follow the start above, so that the recording begins from the machine as the first tick
  // will find it; the last argument says whether it came from a reset.
  if (!options.record.empty()) {
    if (std::string e = replay.Record(options.record, *b, options.loadState.empty()); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", e.c_str());
      return kExitUsage;
    }
  }
  if (!options.video.empty()) {
    if (std::string e = video.Open(options.video, options.width, options.height, ticks);
        !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", options.video.c_str(), e.c_str());
      return kExitUsage;
    }
  }
  // An interrupt ends the loop between ticks, and the code after it still closes the files and
  // writes the dumps.
  app::installInterrupt();

  std::vector<float> samples;
  samples.reserve(1024);
  uint64_t totalSamples = 0;
  size_t next = 0;
  // Inputs before the first tick are held in a loaded state already.
  while (next < script.Events.size() && script.Events[next].Tick < first) next++;
  // Memory is measured once the machine has warmed up and again at the end.
  const uint64_t warmTick = std::min<uint64_t>(600, ticks / 10);
  uint64_t rssWarm = 0;
  const auto start = std::chrono::steady_clock::now();
  for (tick = first; tick < first + ticks && !app::interrupted(); tick++) {
    // With the default 600 ticks this falls on tick 60 of the run, and from 6000 ticks up it stays
    // at 600. It remains 0 if the run stops earlier.
    if (tick == first + warmTick) rssWarm = residentKB();
    // Inputs for a tick are applied before it runs, several in script order. With events at 10, 10
    // and 12, the first two go in before tick 10 and the third waits. This relies on the script
    // being in tick order.
    while (next < script.Events.size() && script.Events[next].Tick <= tick) {
      app::applyInput(b->In, script.Events[next++]);
    }
    // Before and After enclose the real tick alone: the inputs are already set, and the look ahead
    // has not yet run the machine further.
    replay.Before(*b);
    b->RunTick();
    samples.clear();
    // Taken before any look ahead, so the WAV and the video get the real tick's sound. The buffer
    // has to stay filled until the video has used it at the end of the loop.
    b->Sound->TakeSamples(samples);
    totalSamples += samples.size();
    wav.Write(samples);
    replay.After(*b);
    if (options.runAhead > 0) {
      // Raised just around the look, so that the callback keeps its lists aside. The number is
      // reset each time; otherwise a look without a list would show the previous tick's again.
      looking = true;
      lookNumber = -1;
      const std::string err = app::runAhead(*b, options.runAhead, look);
      looking = false;
      if (!err.empty()) {
        std::fprintf(stderr, "dravonek-headless: run-ahead: %s\n", err.c_str());
        return kExitUsage;
      }
      if (lookNumber >= 0) show(lookList, lookNumber);
    }
    if (video.IsOpen() && !video.Tick(samples).empty()) break;
  }
  // Fewer than asked for when the loop was interrupted, which is why the replay and the statistics
  // get this count.
  const uint64_t ticksRun = tick - first;
  // Covers the loop with its file writing, video and run-ahead, but not the loading before it or
  // the picture drawn after it.
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The replay's verdict is the starting point; a later failure replaces it with 2, and no
  // successful step sets it back.
  int status = replay.Finish(*b, ticksRun);
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "dravonek-headless: cannot write %s\n", what.c_str());
      status = kExitUsage;
    }
  };
  // Closing flushes what is still buffered, so this is where a full disk may first show.
  if (lists) check(std::fclose(lists) == 0, options.lists);
  if (video.IsOpen()) {
    if (std::string e = video.Finish(); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", options.video.c_str(), e.c_str());
      status = kExitUsage;
    }
  }
  check(wav.Close(), options.wav);
  if (!options.saveState.empty()) {
    const std::string error = app::saveStateFile(*b, options.saveState);
    if (!error.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", error.c_str());
      status = kExitUsage;
    }
  }
  if (!options.dumpRAM.empty())
    check(writeWhole(options.dumpRAM, b->RAM.data(), b->RAM.size()), options.dumpRAM);
  if (!options.dumpNVRAM.empty()) {
    check(writeWhole(options.dumpNVRAM, b->NVRAM.data(), b->NVRAM.size()), options.dumpNVRAM);
  }
  if (!options.dumpSoundRAM.empty()) {
    check(writeWhole(options.dumpSoundRAM, b->Sound->RAM.data(), b->Sound->RAM.size()),
          options.dumpSoundRAM);
  }
  if (!options.png.empty()) {
    // Oldest first; fewer lists than frames draws what there is.
    std::vector<std::vector<avg::Point>> ordered;
    // With 4 slots and 10 lists shown, i runs from 6 to 9 and reads slots 2, 3, 0, 1, which is
    // oldest to newest. With 2 shown, it reads slots 0 and 1 and leaves the empty ones out.
    const uint64_t k = std::min<uint64_t>(shownCount, recent.size());
    for (uint64_t i = shownCount - k; i < shownCount; i++)
      ordered.push_back(recent[i % recent.size()]);
    const std::string err = app::renderPNG(ordered, options.width, options.height, options.png);
    if (!err.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", err.c_str());
      status = kExitUsage;
    }
  }
  if (options.stats) {
    // Machine time in seconds, from CPU cycles over the clock rate. Ten such seconds in half a
    // second of wall time print a realtime_x of 20; a wall time of zero prints 0 instead of
    // dividing by it.
    const double emulated =
        static_cast<double>(b->CPU->Cycles) / static_cast<double>(board::kClock);
    std::printf("{\"ticks\": %" PRIu64 ", \"cycles\": %" PRIu64 ", \"lists\": %" PRIu64
                ", \"samples\": %" PRIu64
                ", \"wall_seconds\": %.6f, \"realtime_x\": %.2f"
                ", \"rss_kb_warm\": %" PRIu64 ", \"rss_kb_end\": %" PRIu64
                ", \"idle_skipped_main\": %" PRIu64 ", \"idle_skipped_sound\": %" PRIu64 "}\n",
                ticksRun, b->CPU->Cycles, delivered, totalSamples, wall,
                wall > 0 ? emulated / wall : 0.0, rssWarm, residentKB(), b->Idle.Skipped,
                b->Sound->Idle.Skipped);
  }
  return status;
}
