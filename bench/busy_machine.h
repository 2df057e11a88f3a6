// A ROM set whose programs keep every part of the machine busy, for the benchmarks: the two
// programs in bench/programs (assembled at build time), the vector generator's state PROM from
// the test support, a display list and a mathbox microprogram.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "avg_prom.h"

namespace bench {

inline std::vector<uint8_t> readImage(const std::string& name) {
  const std::string path = std::string(DRAVONEK_BENCH_PROGRAMS) + "/" + name;
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return b;
}

// Mathbox microprogram word i: its four nibbles in the four PROMs.
inline void mathWord(assets::ROMs& roms, int i, uint16_t w) {
  roms.Math[i] = (w >> 12) & 0xF;
  roms.Math[0x400 + i] = (w >> 8) & 0xF;
  roms.Math[0x800 + i] = (w >> 4) & 0xF;
  roms.Math[0xC00 + i] = w & 0xF;
}

// The two programs (main at $8000, sound at $B000) with the busy machine's PROM and mathbox.
inline std::unique_ptr<assets::ROMs> programROMs(const std::string& mainImage,
                                                 const std::string& soundImage) {
  auto roms = std::make_unique<assets::ROMs>();
  auto main = readImage(mainImage);
  std::copy(main.begin(), main.end(), roms->Main.begin() + 0x8000);
  auto sound = readImage(soundImage);
  std::copy(sound.begin(), sound.end(), roms->Sound.begin() + 0xB000);
  auto prom = testsupport::StatePROM();
  std::copy(prom.begin(), prom.end(), roms->AVGProm.begin());
  // ACC = 0, A = word 0; B = word 2; ACC += 4 (A - B) word 1; word 3 = ACC >> 16; halt.
  const uint16_t micro[] = {0x9080, 0x4082, 0x2081, 0x0683};
  for (int i = 0; i < 4; i++) mathWord(*roms, i, micro[i]);
  return roms;
}

inline std::unique_ptr<assets::ROMs> busyROMs() {
  return programROMs("main_busy.bin", "sound_busy.bin");
}

// Programs made of the loops programs wait in (main and sound), with a microprogram at $40 long
// enough to be waited for: 40 multiply steps (38 eighths of a cycle each), then a store of word
// 3 and the halt.
inline std::unique_ptr<assets::ROMs> waitLoopROMs() {
  auto roms = programROMs("main_waits.bin", "sound_waits.bin");
  for (int i = 0; i < 40; i++) mathWord(*roms, 0x40 + i, 0x2081);
  mathWord(*roms, 0x40 + 40, 0x0683);
  return roms;
}

// A display list of some 200 strokes: a centring point, then a grid of short vectors.
template <class RAM>
void busyDisplayList(RAM& ram) {
  size_t at = 0;
  auto put = [&](auto bytes) {
    for (uint8_t v : bytes) ram[at++] = v;
  };
  put(testsupport::Centre());
  put(testsupport::Colour(7, 255));
  for (int i = 0; i < 200; i++) {
    put(testsupport::ShortVector((i % 20) < 10 ? 6 : -6, i % 20 == 9 ? -4 : 0, 8 + (i & 7)));
  }
  put(testsupport::Halt());
}

}  // namespace bench
