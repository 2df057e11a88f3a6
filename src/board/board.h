// The main board: the main 6809, the mathbox, the vector generator, the board's memories, the
// operator switches, the player inputs and the sound board. The board is the only scheduler:
// it steps the main processor one instruction at a time and brings every other chip up to the
// processor's cycle count around each instruction.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "avg/avg.h"
#include "m6809/cpu.h"
#include "m6809/idle.h"
#include "mathbox/mathbox.h"
#include "sound/board.h"
#include "timing/cycle.h"

namespace board {

using timing::Cycle;

// Player and operator inputs; switches are true while pressed or closed.
struct Inputs {
  bool Coin1 = false;
  bool Coin2 = false;
  bool Service = false;
  bool Tilt = false;
  bool Test = false;
  bool Fire1 = false;
  bool Fire2 = false;
  bool Fire3 = false;
  bool Fire4 = false;
  bool DiagStep = false;
  uint8_t YokeX = 0x80;  // 0-255, centre 0x80
  uint8_t YokeY = 0x80;
  template <class Archive>
  void Serialize(Archive& s) {
    s(Coin1), s(Coin2), s(Service), s(Tilt), s(Test), s(Fire1), s(Fire2), s(Fire3), s(Fire4);
    s(DiagStep), s(YokeX), s(YokeY);
  }
};

// What a state's header says, read without loading the state.
struct StateHeader {
  uint32_t Version = 0;      // format version it was written in
  uint64_t SetIdentity = 0;  // the ROM set it was saved with (Board::SetIdentity)
  uint64_t Cycles = 0;       // main processor cycles emulated at the save
  uint64_t Ticks = 0;        // front-end ticks run at the save (Board::Ticks)
};

inline constexpr uint32_t kStateVersion = 2;
inline constexpr const char* kStateOtherSet = "this state was saved with another ROM set";
inline constexpr const char* kStateDamaged = "this state file is damaged";
inline constexpr const char* kStateNewer = "this state was saved by a newer version";

inline constexpr uint64_t kClock = 1512000;     // main processor cycles per second
inline constexpr uint64_t kIRQPeriod = 6144;    // periodic IRQ, about 246 Hz
inline constexpr uint64_t kAVGService = 1250;   // longest gap between vector generator catch-ups
inline constexpr uint64_t kTickCycles = 25200;  // one 60 Hz front-end tick

class Board final : public m6809::Bus {
 public:
  const assets::ROMs* ROM = nullptr;
  std::unique_ptr<m6809::CPU> CPU;
  std::unique_ptr<mathbox::Mathbox> Math;
  std::unique_ptr<avg::AVG> AVG;
  std::array<uint8_t, 12288> RAM{};  // 0x0000-0x2FFF, also the display-list memory
  std::array<uint8_t, 2048> RAM2{};  // 0x4800-0x4FFF
  std::array<uint8_t, 256> NVRAM{};  // 0x4500-0x45FF, four bits per cell
  bool NVDirty = false;              // a processor write changed a cell since the last save
  Inputs In;
  uint8_t DSW0 = 0x98;                  // operator switch bank 0 (0x4340)
  uint8_t DSW1 = 0x02;                  // operator switch bank 1 (0x4360)
  int bank = 0;                         // 8 KB program bank seen at 0x6000-0x7FFF
  uint8_t latch259 = 0;                 // output latch bits (0x4680-0x469F)
  int adcChan = 0;                      // yoke channel converted last
  uint8_t adcValue = 0;                 // value converted last
  sound::Latches SoundLatches;          // the command and reply bytes between the two processors
  std::unique_ptr<sound::Board> Sound;  // second 6809, RIOT, POKEYs and speech chip
  Cycle nextIRQ = 0;  // the periodic IRQ is raised at the first boundary at or after this
  Cycle nextAVG = 0;  // the vector generator next catches up at or after this
  Cycle runEnd = 0;   // end of the current RunCycles: inputs and switches hold until then
  // The processor's wait loops, counted off in the fast mode (never in the reference one).
  m6809::IdleLoop Idle;

  // Set through UseReference: every chip runs its straightforward model (the sound board's
  // per-cycle POKEY stepping and full speech catch-up, the vector generator's fetches through
  // avgRead and bit-by-bit normalisation, the mathbox's clock-by-clock random numbers) and
  // the processor's reads all decode through readIO. The results are the same either way.
  bool Reference = false;
  // Front-end ticks run through RunTick: the clock that input scripts and recordings count in.
  uint64_t Ticks = 0;

  explicit Board(const assets::ROMs& roms);

  void UseReference(bool on);
  void Reset();
  void RunCycles(uint64_t n);
  // One 60 Hz front-end tick.
  void RunTick() {
    RunCycles(kTickCycles);
    Ticks++;
  }

  // Writes the whole machine into out (cleared first; its capacity is reused, so a caller
  // that keeps the vector allocates nothing in steady state). Unsealed, the CRC is left 0: a
  // state kept in memory for rewind is only sealed, by SealState, when it is to be loaded.
  void SaveState(std::vector<std::uint8_t>& out, bool sealed = true) const;
  // Writes the CRC of a state saved unsealed.
  static void SealState(std::span<std::uint8_t> bytes);
  // Validates everything first; on success replaces the machine and returns "", on refusal
  // leaves the machine exactly as it was and returns the user-readable message.
  std::string LoadState(std::span<const std::uint8_t> bytes);
  // The header of a state, or nothing when the bytes do not start like one.
  static std::optional<StateHeader> PeekState(std::span<const std::uint8_t> bytes);
  // One hash of the CRC-32s of the ROM images: states are only loaded into the set they were
  // saved with.
  uint64_t SetIdentity() const { return setIdentity; }

  // Plain memory pages are read straight from the map; the rest decodes in readIO.
  uint8_t Read(uint16_t address) override {
    if (const uint8_t* page = fast.readPages[address >> 8]) return page[address & 0xFF];
    return readIO(address);
  }
  void Write(uint16_t address, uint8_t value) override;
  uint8_t avgRead(uint16_t address) const;

  // The fast loop's bookkeeping, which is ours and not the board's: a state holds none of it,
  // and a load makes it again.
  struct FastPath {
    Cycle due = 0;  // nothing is scheduled before this count (0: look at the next boundary)
    // Per 256-byte page: the memory it reads from, or null where reads have side effects or
    // are not memory. The banked window's pages follow `bank`.
    std::array<const uint8_t*, 256> readPages{};
  };
  FastPath fast;

 private:
  template <class S>
  void serialize(S& s);
  uint64_t setIdentity = 0;
  // A board of the same set that a state is loaded into first, so that a refused state has
  // touched nothing; made at the first load.
  std::unique_ptr<Board> scratch;

  uint8_t readIO(uint16_t address);
  void runReference(Cycle end);
  void serviceSchedule(Cycle now);
  void mapBank();
  uint8_t in0() const;
  uint8_t in1(Cycle now);
  void writeLatch(uint16_t address, uint8_t value, Cycle now);
  void skipPasses(Cycle end);
  Cycle firstDue() const { return std::min({nextIRQ, nextAVG, Sound->NextEvent()}); }
};

std::unique_ptr<Board> New(const assets::ROMs& roms);

// The identity of a ROM set as states record it: a 64-bit FNV-1a hash of the CRC-32s of the
// five memory images the boards read (main program with its bank, vector ROM, sound program,
// state PROM, mathbox microcode), in that order.
uint64_t SetIdentityOf(const assets::ROMs& roms);

}  // namespace board
