// The sound board: a second 6809 with 2 KB of RAM and the sound ROM, a 6532 RIOT, four POKEYs
// and a TMS5220. It runs in lock-step with the main processor's cycle count and mixes the
// POKEYs and the speech chip into 48000 Hz mono samples.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "m6809/cpu.h"
#include "m6809/idle.h"
#include "pokey/pokey.h"
#include "riot/riot.h"
#include "tms5220/tms5220.h"

namespace sound {

// The two one-byte mailboxes between the main and the sound processor.
struct Latches {
  uint8_t ToSound = 0;       // command byte, main -> sound
  uint8_t ToMain = 0;        // reply byte, sound -> main
  bool ToSoundFull = false;  // set by the main side's write, cleared by the sound side's read
  bool ToMainFull = false;   // set by the sound side's write, cleared by the main side's read
  template <class Archive>
  void Serialize(Archive& s) {
    s(ToSound), s(ToMain), s(ToSoundFull), s(ToMainFull);
  }
};

inline constexpr int64_t kClock = 1512000;     // cycles per second, shared with the main board
inline constexpr int64_t kSampleRate = 48000;  // output samples per second

class Board final : public m6809::Bus {
 public:
  std::unique_ptr<m6809::CPU> CPU;
  std::array<uint8_t, 2048> RAM{};          // 0x2000-0x27FF
  const std::array<uint8_t, 65536>* ROM{};  // indexed by the full address; never written
  std::unique_ptr<riot::RIOT> RIOT;
  std::array<std::unique_ptr<pokey::POKEY>, 4> POKEY;
  std::unique_ptr<tms5220::TMS5220> TMS;
  Latches* L = nullptr;
  float SFXGain = 1.0f;
  float SpeechGain = 1.0f;
  std::vector<float> out;  // samples not yet taken
  int64_t pokeySum = 0;    // POKEY levels summed over the cycles since the last sample
  int64_t pokeyN = 0;      // cycles in pokeySum
  int64_t frac = 0;        // sample-rate accumulator, 0 <= frac < kClock between cycles
  float speech = 0.0f;     // last speech sample, held between speech samples
  float speechLP = 0.0f;   // speech low-pass state
  float dcX = 0.0f;        // DC blocker: previous input
  float dcY = 0.0f;        // DC blocker: previous output
  std::function<void(uint8_t)> CmdLog;  // observer of each new command byte, may be unset

  // When set, the POKEYs are stepped one cycle at a time right after each instruction, the
  // speech chip always takes its full catch-up and every read decodes through readIO. Off, the
  // POKEYs are caught up in runs between the moments anything can observe them and quiet
  // stretches are only counted, with the same samples as a result.
  bool Reference = false;

  Board(const std::array<uint8_t, 65536>& rom, Latches* latches);

  // Samples a state may hold that were made but not yet taken: over a minute's worth.
  static constexpr size_t kMaxHeldSamples = size_t{1} << 22;
  // The board's own state: RAM and the mix (its filters, the sample clock's phase, the samples
  // not yet taken, the POKEY steps not yet run). The processor and the chips are saved on
  // their own; the gains are the player's settings, not the machine's.
  template <class Archive>
  void Serialize(Archive& s) {
    s(RAM), s.Vector(out, kMaxHeldSamples);
    s(pokeySum), s(pokeyN), s(frac), s(speech), s(speechLP), s(dcX), s(dcY), s(pending);
    // A sample takes 31 or 32 cycles, each adding four chips' levels of at most 60.
    s.Check(pokeyN >= 0 && pokeyN <= 32 && pokeySum >= 0 && pokeySum <= 4 * 60 * pokeyN);
    s.Check(frac >= 0 && frac < kClock && pending <= static_cast<uint64_t>(kClock));
  }

  void Reset();
  void LatchChanged();
  // Called after every main instruction, mostly with the processor already there: then only
  // the speech chip is brought up to date, without a call.
  void RunTo(uint64_t now) {
    if (CPU->Cycles < now) runProcessor(now);
    runSpeech(CPU->Cycles);
  }
  std::vector<float>& TakeSamples(std::vector<float>& dst);
  // Brings every chip to the processor's count: the POKEY steps held back and the counting
  // the POKEYs put off, the RIOT's timer, the speech chip. Nothing it gives changes; a state
  // saved after it is the same whichever way the board got there.
  void CatchUp();

  // The longest one processor step takes: SWI2 and SWI3 (20 cycles), an interrupt entry (19).
  static constexpr uint64_t kLongestStep = 24;
  // READY answers a write strobe this many cycles later, so no byte reaches the speech chip
  // sooner after the first access: a quiet board caught up up to one step late still mixes
  // only silent samples (board::Board::soundDue relies on it).
  static constexpr uint64_t kReadyCycles = 36;
  static_assert(kReadyCycles > kLongestStep);
  // The first count from which a catch-up could reach the next speech sample: the processor
  // stops at most one step past the count it is given. The speech chip's new level is mixed
  // from the first catch-up at or past its sample on, so a caller that skips RunTo elsewhere
  // must not skip it from here. It only moves on as speech samples are made.
  uint64_t SpeechDueAt() const {
    return TMS->nextSample > kLongestStep ? TMS->nextSample - kLongestStep : 0;
  }

  // Memory pages read straight from the map, and port A, which the sound program polls in its
  // speech handshake, straight from its pins; everything else decodes in readIO.
  uint8_t Read(uint16_t address) override {
    if (const uint8_t* page = readPages[address >> 8]) return page[address & 0xFF];
    return readOther(address);
  }
  void Write(uint16_t address, uint8_t value) override;

  // Cycles already executed by the processor whose POKEY steps are still to run.
  uint64_t pending = 0;
  // The processor's wait loops, counted off in the fast mode (never in the reference one).
  m6809::IdleLoop Idle;
  // The speech chip's output when it is not talking, as the mix holds it.
  static constexpr float kSilentSpeech = static_cast<float>(int16_t{-1}) * (1.0f / 32768.0f);
  // The speech chip is silent and stays so until it is written: no READY event pending, not
  // speaking, and the last sample in the mix is the silent one.
  bool SpeechSilent() const {
    return !TMS->readyArmed && !TMS->SPEN && !TMS->TALK && !TMS->TALKD && !TMS->prevTalk &&
           speech == kSilentSpeech;
  }
  // Reads of port A see the same value at every count below this one: the mailbox bits change
  // only from the main side (which then makes the watch forget), READY only at the speech
  // chip's events. While the chip is silent its samples need no catch-up at a particular read.
  uint64_t PortAHolds() const {
    if (SpeechSilent()) return m6809::IdleLoop::kForever;
    const uint64_t sample = TMS->nextSample;
    return TMS->readyArmed && TMS->readyAt < sample ? TMS->readyAt : sample;
  }
  // The count up to which nothing the sound board does can be seen: its processor keeps
  // spinning in a wait loop and the speech chip stays silent. 0 when that is not known. A main
  // board that makes no access to the latches before then need not catch this board up.
  uint64_t QuietUntil() const {
    if (!Idle.Spinning(*CPU) || !SpeechSilent()) return 0;
    return std::min({Idle.passStable, Idle.stable, irqRecheck});
  }
  // The RIOT's interrupt output holds until this cycle (its time-out) unless the RIOT is
  // accessed; every access sets it to 0, so the level is looked at again before the next
  // instruction.
  uint64_t irqRecheck = 0;

  // Per 256-byte page: the RAM or ROM it reads from, or null where reads have side effects or
  // fall through to open bus.
  std::array<const uint8_t*, 256> readPages{};

  // Port A's input pins: bit 7 command waiting, bit 6 reply waiting, bit 2 speech chip busy;
  // the rest float high. The speech chip is brought up to now first.
  uint8_t portAPins();
  // A read of the RIOT's port A data register (any of its mirrors), as RIOT::ReadIO gives it:
  // output pins show the output register, input pins their level. It touches nothing else.
  uint8_t readPortA();
  // Reads off the memory pages: port A straight from its pins, the rest through readIO. Out of
  // line, so that Read stays small enough to inline into every processor access.
  __attribute__((noinline)) uint8_t readOther(uint16_t address);

  uint8_t readIO(uint16_t address);
  void runProcessor(uint64_t now);
  void stepChips(uint64_t cycles);
  void flushChips();
  // The speech level only changes when the chip produces a sample, so the held POKEY steps must
  // run first only when one falls due: the samples they emit still see the old level.
  void runSpeech(uint64_t now) {
    if (now >= TMS->nextSample) flushChips();
    if (Reference) {
      TMS->runEvents(now);
    } else {
      TMS->Run(now);
    }
  }
  void emit();
  bool mixHolds(int64_t level) const;

 private:
  static uint8_t paIn(void* user);
  static void paOut(void* user, uint8_t pins);
  static uint8_t pbIn(void* user);
  static void pbOut(void* user, uint8_t pins);
  static void speechOut(void* user, int16_t sample);
};

std::unique_ptr<Board> New(const std::array<uint8_t, 65536>& rom, Latches* latches);

}  // namespace sound
