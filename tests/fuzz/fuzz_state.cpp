// The state loader with arbitrary bytes: plain random bytes, and valid states of a running
// machine with bytes changed, cut short, spliced or replaced, with and without the header made to
// agree (so that the sections' own checks are reached, not only the CRC). Nothing may crash or
// hang; a refused state must leave the machine exactly as it was; an accepted one must run on
// and the machine must then take the good state back.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/roms.h"
#include "avg_prom.h"
#include "board/board.h"
#include "crc_forge.h"
#include "fuzz_input.h"

namespace {

using fuzz::check;

constexpr size_t kHeader = 44;

void putLE(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n && at + i < b.size(); i++)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Length and CRC as a writer would have made them for these bytes.
void agree(std::vector<uint8_t>& b) {
  if (b.size() < kHeader) return;
  putLE(b, 12, b.size() - kHeader, 4);
  std::vector<uint8_t> covered(b.begin(), b.begin() + 40);
  covered.insert(covered.end(), b.begin() + kHeader, b.end());
  putLE(b, 40, testsupport::CRC32(covered), 4);
}

// A machine with every chip at work: the main processor starts the generator, the mathbox and
// a sound command in a loop; the sound processor puts each command into a POKEY.
struct Machine {
  std::unique_ptr<assets::ROMs> roms = std::make_unique<assets::ROMs>();
  std::unique_ptr<board::Board> b;
  std::vector<uint8_t> good;  // its state after a few ticks
  std::vector<uint8_t> before, after;

  Machine() {
    const uint8_t main[] = {0x86, 0x00,         // LDA #0
                            0xB7, 0x46, 0x00,   // STA $4600: start the generator
                            0xB7, 0x47, 0x00,   // STA $4700: start the mathbox
                            0x7C, 0x01, 0x00,   // INC $0100
                            0xB6, 0x01, 0x00,   // LDA $0100
                            0xB7, 0x44, 0x00,   // STA $4400: a command
                            0x20, 0xED};        // BRA to the start
    const uint8_t sound[] = {0xB6, 0x08, 0x00,  // LDA $0800: the command
                             0xB7, 0x18, 0x01,  // STA $1801: AUDC1
                             0xB7, 0x18, 0x00,  // STA $1800: AUDF1
                             0x7C, 0x20, 0x00,  // INC $2000
                             0x20, 0xF2};       // BRA to the start
    std::copy(std::begin(main), std::end(main), roms->Main.begin() + 0x8000);
    std::copy(std::begin(sound), std::end(sound), roms->Sound.begin() + 0xB000);
    roms->Main[0xFFFE] = 0x80;
    roms->Sound[0xFFFE] = 0xB0;
    const auto prom = testsupport::StatePROM();
    std::copy(prom.begin(), prom.end(), roms->AVGProm.begin());
    for (int i = 0; i < 1024; i++) roms->Math[0x400 + i] = 0x4;  // every microinstruction halts
    b = board::New(*roms);
    size_t at = 0;
    auto put = [&](auto bytes) {
      for (uint8_t v : bytes) b->RAM[at++] = v;
    };
    put(testsupport::Centre());
    put(testsupport::Colour(7, 200));
    for (int i = 0; i < 30; i++) put(testsupport::ShortVector(i % 7 - 3, 2, 9));
    put(testsupport::Halt());
    b->Reset();
    for (int tick = 0; tick < 12; tick++) b->RunTick();
    b->RunCycles(board::kTickCycles / 2);
    b->SaveState(good);
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine& m = machine();
  fuzz::Input in(data, size);
  std::vector<uint8_t> candidate;
  const uint8_t mode = in.u8();
  switch (mode % 4) {
    case 0: {  // bytes as they come
      const auto rest = in.rest();
      candidate.assign(rest.begin(), rest.end());
      break;
    }
    case 1: {  // the good state with bytes changed and maybe cut short
      candidate = m.good;
      const int edits = 1 + in.u8() % 8;
      for (int i = 0; i < edits && !in.empty(); i++) {
        const size_t at = in.u32() % candidate.size();
        candidate[at] ^= std::max<uint8_t>(in.u8(), 1);
      }
      if (in.flag()) candidate.resize(in.u32() % (candidate.size() + 1));
      break;
    }
    case 2: {  // a good header in front of other bytes
      candidate.assign(m.good.begin(), m.good.begin() + kHeader);
      const auto rest = in.rest();
      candidate.insert(candidate.end(), rest.begin(), rest.end());
      break;
    }
    default: {  // the good state with a run of bytes replaced by others of another length
      candidate = m.good;
      const size_t at = kHeader + in.u32() % (candidate.size() - kHeader);
      const size_t cut = std::min<size_t>(in.u16() % 64, candidate.size() - at);
      const auto with = in.bytes(in.u8() % 64);
      candidate.erase(candidate.begin() + at, candidate.begin() + at + cut);
      candidate.insert(candidate.begin() + at, with.begin(), with.end());
      break;
    }
  }
  if (mode & 0x80) agree(candidate);

  m.b->SaveState(m.before);
  const std::string message = m.b->LoadState(candidate);
  if (!message.empty()) {
    m.b->SaveState(m.after);
    check(m.after == m.before, "a refused state changed the machine");
    return 0;
  }
  // Accepted: it must run on, and give way to the good state again.
  m.b->RunTick();
  check(m.b->LoadState(m.good).empty(), "the good state is refused after an accepted one");
  m.b->SaveState(m.after);
  check(m.after == m.good, "the good state did not come back whole");
  return 0;
}
