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
#include "headless_png.h"
#include "headless_replay.h"
#include "headless_script.h"
#include "startup.h"
#include "video.h"

namespace {

constexpr int kExitOK = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitUsage = 2;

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
  std::string play, record, video;
};

const char* kUsage =
    "usage: dravonek-headless [ROMPATH] [--verify] [--ticks N] [--input FILE] [--nvram FILE]\n"
    "                         [--dsw0 N] [--dsw1 N] [--wav FILE] [--lists FILE]\n"
    "                         [--dump-ram FILE] [--dump-nvram FILE] [--dump-sound-ram FILE]\n"
    "                         [--stats] [--png FILE [--size WxH] [--frames K]]\n"
    "                         [--play FILE | --record FILE] [--video FILE.mp4|.webm]\n";

bool parseUnsigned(const char* s, uint64_t max, uint64_t& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  if (errno != 0 || *end != '\0' || s[0] == '-' || v > max) return false;
  out = v;
  return true;
}

std::optional<Options> parseArgs(int argc, char** argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        error = a + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    auto file = [&](std::string& dst) {
      const char* v = value("a file name");
      if (v) dst = v;
      return v != nullptr;
    };
    auto byte = [&](std::optional<uint8_t>& dst) {
      const char* v = value("a number 0-255");
      uint64_t n = 0;
      if (!v) return false;
      if (!parseUnsigned(v, 255, n)) {
        error = a + ": bad value '" + v + "'";
        return false;
      }
      dst = static_cast<uint8_t>(n);
      return true;
    };
    bool ok = true;
    if (a == "--verify") {
      o.verify = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--ticks") {
      const char* v = value("a count");
      if (!v || !parseUnsigned(v, uint64_t{1} << 40, o.ticks)) {
        if (v) error = "--ticks: bad count '" + std::string(v) + "'";
        ok = false;
      }
    } else if (a == "--input") {
      ok = file(o.input);
    } else if (a == "--nvram") {
      ok = file(o.nvram);
    } else if (a == "--wav") {
      ok = file(o.wav);
    } else if (a == "--lists") {
      ok = file(o.lists);
    } else if (a == "--dump-ram") {
      ok = file(o.dumpRAM);
    } else if (a == "--dump-nvram") {
      ok = file(o.dumpNVRAM);
    } else if (a == "--dump-sound-ram") {
      ok = file(o.dumpSoundRAM);
    } else if (a == "--png") {
      ok = file(o.png);
    } else if (a == "--play") {
      ok = file(o.play);
    } else if (a == "--record") {
      ok = file(o.record);
    } else if (a == "--video") {
      ok = file(o.video);
    } else if (a == "--size") {
      const char* v = value("WIDTHxHEIGHT");
      auto size = app::scanSize(v);
      if (v && !size) error = "--size: bad size '" + std::string(v) + "'";
      if (size) std::tie(o.width, o.height) = *size;
      ok = size.has_value();
    } else if (a == "--frames") {
      const char* v = value("a count");
      uint64_t n = 0;
      if (!v || !parseUnsigned(v, 1000, n) || n < 1) {
        if (v) error = "--frames: bad count '" + std::string(v) + "'";
        ok = false;
      }
      o.frames = static_cast<int>(n);
    } else if (a == "--dsw0") {
      ok = byte(o.dsw0);
    } else if (a == "--dsw1") {
      ok = byte(o.dsw1);
    } else if (a == "-h" || a == "--help") {
      error = "";
      return std::nullopt;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      ok = false;
    } else if (!o.romPath) {
      o.romPath = a;
    } else {
      error = "more than one ROM path: " + a;
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  return o;
}

// 48000 Hz mono IEEE float WAV, written as the samples come and finished with the sizes.
class WavWriter {
 public:
  bool Open(const std::string& path) {
    f_ = std::fopen(path.c_str(), "wb");
    if (!f_) return false;
    writeHeader(0);
    return true;
  }
  void Write(const std::vector<float>& s) {
    if (!f_ || s.empty()) return;
    std::fwrite(s.data(), sizeof(float), s.size(), f_);
    frames_ += s.size();
  }
  bool Close() {
    if (!f_) return true;
    std::fseek(f_, 0, SEEK_SET);
    writeHeader(frames_);
    bool ok = std::ferror(f_) == 0;
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
  }

 private:
  void u32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f_);
  }
  void u16(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f_);
  }
  void writeHeader(uint64_t frames) {
    const uint32_t data = static_cast<uint32_t>(frames * 4);
    std::fwrite("RIFF", 1, 4, f_);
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
    u16(0);
    std::fwrite("fact", 1, 4, f_);
    u32(4);
    u32(static_cast<uint32_t>(frames));
    std::fwrite("data", 1, 4, f_);
    u32(data);
  }
  std::FILE* f_ = nullptr;
  uint64_t frames_ = 0;
};

bool writeWhole(const std::string& path, const uint8_t* data, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, n, f) == n;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// Resident set size of this process in KB, or 0 when unknown.
uint64_t residentKB() {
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

int main(int argc, char** argv) {
  std::string error;
  auto opts = parseArgs(argc, argv, error);
  if (!opts) {
    if (!error.empty()) std::fprintf(stderr, "dravonek-headless: %s\n", error.c_str());
    std::fputs(kUsage, stderr);
    return error.empty() ? kExitOK : kExitUsage;
  }
  const Options& o = *opts;

  auto search = app::romSearch(o.romPath, app::programFolder(), app::homeFolder());
  auto loaded = assets::Load(search);
  if (o.verify) {
    for (size_t r = 0; r < assets::romTable.size(); r++) {
      const std::string& at = loaded.Found[r];
      if (at.empty()) {
        std::printf("%-16s missing\n", assets::romTable[r].Name);
      } else {
        std::printf("%-16s ok      %s\n", assets::romTable[r].Name, at.c_str());
      }
    }
    return loaded.roms ? kExitOK : kExitIncomplete;
  }
  if (!loaded.roms) {
    std::fprintf(stderr, "%s\n", app::missingMessage(*loaded.error).c_str());
    return kExitIncomplete;
  }

  app::InputScript script;
  if (!o.input.empty()) {
    auto text = readText(o.input);
    if (!text) {
      std::fprintf(stderr, "dravonek-headless: cannot read %s\n", o.input.c_str());
      return kExitUsage;
    }
    script = app::parseInputScript(*text);
    if (!script.Error.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", o.input.c_str(), script.Error.c_str());
      return kExitUsage;
    }
  }

  app::headlessReplay replay;
  if (!o.play.empty()) {
    if (!o.nvram.empty() || o.dsw0 || o.dsw1 || !o.input.empty() || !o.record.empty()) {
      std::fprintf(stderr, "dravonek-headless: --play brings its own inputs, switches and NVRAM\n");
      return kExitUsage;
    }
    if (std::string e = replay.Load(o.play); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", e.c_str());
      return app::kExitDamaged;
    }
  }
  const uint64_t ticks = replay.Playing() ? replay.Ticks() : o.ticks;

  auto b = board::New(*loaded.roms);
  if (!o.nvram.empty()) {
    if (!app::readRegularFile(o.nvram, 0)) {
      std::fprintf(stderr, "dravonek-headless: cannot read %s\n", o.nvram.c_str());
      return kExitUsage;
    }
    if (auto cells = app::loadNVRAM(o.nvram)) b->NVRAM = *cells;
  }
  if (o.dsw0) b->DSW0 = *o.dsw0;
  if (o.dsw1) b->DSW1 = *o.dsw1;

  std::FILE* lists = nullptr;
  if (!o.lists.empty()) {
    lists = std::fopen(o.lists.c_str(), "wb");
    if (!lists) {
      std::fprintf(stderr, "dravonek-headless: cannot write %s\n", o.lists.c_str());
      return kExitUsage;
    }
  }
  WavWriter wav;
  if (!o.wav.empty() && !wav.Open(o.wav)) {
    std::fprintf(stderr, "dravonek-headless: cannot write %s\n", o.wav.c_str());
    return kExitUsage;
  }

  uint64_t tick = 0;
  uint64_t delivered = 0;
  // The last K lists, for the picture.
  std::vector<std::vector<avg::Point>> recent(o.png.empty() ? 0 : static_cast<size_t>(o.frames));
  app::videoExport video;
  b->AVG->Frame = [&](std::span<const avg::Point> pts) {
    video.List(pts);
    if (!recent.empty()) recent[delivered % recent.size()].assign(pts.begin(), pts.end());
    delivered++;
    if (!lists) return;
    std::fprintf(lists, "{\"tick\": %" PRIu64 ", \"list\": %d, \"points\": [", tick, b->AVG->Lists);
    for (size_t i = 0; i < pts.size(); i++) {
      const avg::Point& p = pts[i];
      std::fprintf(lists, "%s{\"x\": %d, \"y\": %d, \"color\": %d, \"intensity\": %d}",
                   i ? ", " : "", p.X, p.Y, p.Color, p.Intensity);
    }
    std::fputs("]}\n", lists);
  };
  if (replay.Playing()) {
    if (std::string e = replay.Prepare(*b, *loaded.roms); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", o.play.c_str(), e.c_str());
      return app::kExitDamaged;
    }
  } else {
    b->Reset();
  }
  if (!o.record.empty()) {
    if (std::string e = replay.Record(o.record, *b); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", e.c_str());
      return kExitUsage;
    }
  }
  if (!o.video.empty()) {
    if (std::string e = video.Open(o.video, o.width, o.height, ticks); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", o.video.c_str(), e.c_str());
      return kExitUsage;
    }
  }
  app::installInterrupt();

  std::vector<float> samples;
  samples.reserve(1024);
  uint64_t totalSamples = 0;
  size_t next = 0;
  // Memory is measured once the machine has warmed up and again at the end.
  const uint64_t warmTick = std::min<uint64_t>(600, ticks / 10);
  uint64_t rssWarm = 0;
  const auto start = std::chrono::steady_clock::now();
  for (tick = 0; tick < ticks && !app::interrupted(); tick++) {
    if (tick == warmTick) rssWarm = residentKB();
    while (next < script.Events.size() && script.Events[next].Tick <= tick) {
      app::applyInput(b->In, script.Events[next++]);
    }
    replay.Before(*b);
    b->RunCycles(board::kTickCycles);
    samples.clear();
    b->Snd->TakeSamples(samples);
    totalSamples += samples.size();
    wav.Write(samples);
    replay.After(*b);
    if (video.IsOpen() && !video.Tick(samples).empty()) break;
  }
  const uint64_t ticksRun = tick;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int status = replay.Finish(*b, ticksRun);
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "dravonek-headless: cannot write %s\n", what.c_str());
      status = kExitUsage;
    }
  };
  if (lists) check(std::fclose(lists) == 0, o.lists);
  if (video.IsOpen()) {
    if (std::string e = video.Finish(); !e.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s: %s\n", o.video.c_str(), e.c_str());
      status = kExitUsage;
    }
  }
  check(wav.Close(), o.wav);
  if (!o.dumpRAM.empty()) check(writeWhole(o.dumpRAM, b->RAM.data(), b->RAM.size()), o.dumpRAM);
  if (!o.dumpNVRAM.empty()) {
    check(writeWhole(o.dumpNVRAM, b->NVRAM.data(), b->NVRAM.size()), o.dumpNVRAM);
  }
  if (!o.dumpSoundRAM.empty()) {
    check(writeWhole(o.dumpSoundRAM, b->Snd->RAM.data(), b->Snd->RAM.size()), o.dumpSoundRAM);
  }
  if (!o.png.empty()) {
    // Oldest first; fewer lists than frames draws what there is.
    std::vector<std::vector<avg::Point>> ordered;
    const uint64_t k = std::min<uint64_t>(delivered, recent.size());
    for (uint64_t i = delivered - k; i < delivered; i++)
      ordered.push_back(recent[i % recent.size()]);
    const std::string err = app::renderPNG(ordered, o.width, o.height, o.png);
    if (!err.empty()) {
      std::fprintf(stderr, "dravonek-headless: %s\n", err.c_str());
      status = kExitUsage;
    }
  }
  if (o.stats) {
    const double emulated =
        static_cast<double>(b->CPU->Cycles) / static_cast<double>(board::kClock);
    std::printf("{\"ticks\": %" PRIu64 ", \"cycles\": %" PRIu64 ", \"lists\": %" PRIu64
                ", \"samples\": %" PRIu64
                ", \"wall_seconds\": %.6f, \"realtime_x\": %.2f"
                ", \"rss_kb_warm\": %" PRIu64 ", \"rss_kb_end\": %" PRIu64
                ", \"idle_skipped_main\": %" PRIu64 ", \"idle_skipped_sound\": %" PRIu64 "}\n",
                ticksRun, b->CPU->Cycles, delivered, totalSamples, wall,
                wall > 0 ? emulated / wall : 0.0, rssWarm, residentKB(), b->Idle.Skipped,
                b->Snd->Idle.Skipped);
  }
  return status;
}
