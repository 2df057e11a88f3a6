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
#include "timing/cycle.h"
#include "tms5220/tms5220.h"

namespace sound {

using timing::Cycle;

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

// The mix, in single precision as the board's output stage is modelled. Each sample averages
// the POKEYs' summed levels over its 31 or 32 cycles, filters the speech chip's held level,
// adds the two and takes off the offset.
//
// One POKEY volume step at the summing node: the sixteen channels at full volume (240 steps)
// come to 5.45 before the effects' share. The figure is this one to its last digit, not 1/44
// rounded: the samples are compared bit for bit with earlier runs and recordings.
inline constexpr float kPOKEYStep = 0.022726579f;
// The effects' share of the mix: every channel at full volume comes to about 1.09.
inline constexpr float kEffectsShare = 0.2f;
// The speech chip's share: its full-scale word comes to 0.5, about half of what all sixteen
// POKEY channels at full volume give, so a voice stands out over quiet effects and under loud
// ones.
inline constexpr float kSpeechShare = 0.5f;
// The speech chip's 16-bit output word to full scale 1.
inline constexpr float kSpeechScale = 1.0f / 32768.0f;
// One-pole low-pass on the speech at the output rate, y += a (x - y): the corner lies near
// 4.2 kHz, half the chip's 8400 Hz sample rate, so the steps of its held samples are smoothed
// without dulling the voice.
inline constexpr float kSpeechLowPass = 0.42f;
// DC blocker pole, y = p y' + (x - x'): a corner near 3.8 Hz at 48000 Hz, which takes off the
// idle speech chip's offset and a held POKEY level and leaves the lowest tones alone.
inline constexpr float kDCBlockPole = 0.9995f;

class Board final : public m6809::Bus {
 public:
  // The board's chips. Their fields are theirs; the board only wires and schedules them.
  std::unique_ptr<m6809::CPU> CPU;
  std::array<uint8_t, 2048> RAM{};  // 0x2000-0x27FF
  std::unique_ptr<riot::RIOT> RIOT;
  std::array<std::unique_ptr<pokey::POKEY>, 4> POKEY;
  std::unique_ptr<tms5220::TMS5220> TMS;
  // The player's volume settings, plain factors on the two parts of the mix.
  float SFXGain = 1.0f;
  float SpeechGain = 1.0f;
  std::function<void(uint8_t)> CmdLog;  // observer of each new command byte, may be unset
  // The processor's wait loops, counted off in the fast mode (never in the reference one).
  m6809::IdleLoop Idle;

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
  // Forgets the fast loop's bookkeeping, which a state does not hold.
  void Restart() {
    Idle.Forget();
    fast.irqRecheck = 0;
  }

  // The sound reset: the processor restarts from its reset vector; the chips and RAM keep
  // their state.
  void Reset();
  // The main side changed a mailbox: the RIOT sees PA7 again and the wait-loop watch forgets.
  void LatchChanged();
  // Brings the board up to the main count: its processor to the first instruction boundary at
  // or past it, the speech chip to the processor. The main board calls it only where a
  // catch-up can make a difference (NextEvent) and at the latches, so it is out of line, which
  // keeps the main loop small.
  void CatchUp(Cycle now);
  // The processor's count: the board is there once the speech chip has been brought to it.
  Cycle Stamp() const { return CPU->Cycles; }
  // The first count at which a catch-up can change what the board gives: one that could land
  // on or past the next speech sample, and not before the board stops being quiet. Up to
  // quietUntil its processor spins and the speech chip is silent, so the samples a catch-up
  // would mix in are the silent ones the mix holds already. A catch-up just before that count
  // lands at most one step past it, and the chip cannot start speaking within kReadyCycles of
  // the first access after it (a byte is taken only at its READY event). A main board that
  // makes no access to the latches before then need not catch this board up. Out of line:
  // the main board's loop asks for it at every look and must stay small.
  Cycle NextEvent() const;
  // Brings every chip to the processor's count: the POKEY steps held back and the counting
  // the POKEYs put off, the RIOT's timer, the speech chip. Nothing it gives changes; a state
  // saved after it is the same whichever way the board got there.
  void Settle();
  // Appends the samples made so far to dst and forgets them.
  std::vector<float>& TakeSamples(std::vector<float>& dst);
  // The samples made and not yet taken.
  const std::vector<float>& Held() const { return out; }

  // The longest one processor step takes: SWI2 and SWI3 (20 cycles), an interrupt entry (19).
  static constexpr uint64_t kLongestStep = 24;
  // READY answers a write strobe this many cycles later, so no byte reaches the speech chip
  // sooner after the first access: a quiet board caught up up to one step late still mixes
  // only silent samples (NextEvent relies on it).
  static constexpr uint64_t kReadyCycles = 36;
  static_assert(kReadyCycles > kLongestStep);
  // The speech chip's output when it is not talking, as the mix holds it.
  static constexpr float kSilentSpeech = static_cast<float>(int16_t{-1}) * kSpeechScale;

  // Memory pages read straight from the map, and port A, which the sound program polls in its
  // speech handshake, straight from its pins; everything else decodes in readIO.
  uint8_t Read(uint16_t address) override {
    if (const uint8_t* page = fast.readPages[address >> 8]) return page[address & 0xFF];
    return readOther(address);
  }
  void Write(uint16_t address, uint8_t value) override;

 private:
  friend struct Probe;  // the tests' look at the mix

  const std::array<uint8_t, 65536>* ROM{};  // indexed by the full address; never written
  Latches* L = nullptr;

  // The mix.
  std::vector<float> out;  // samples not yet taken
  int64_t pokeySum = 0;    // POKEY levels summed over the cycles since the last sample
  int64_t pokeyN = 0;      // cycles in pokeySum
  int64_t frac = 0;        // sample-rate accumulator, 0 <= frac < kClock between cycles
  float speech = 0.0f;     // last speech sample, held between speech samples
  float speechLP = 0.0f;   // speech low-pass state
  float dcX = 0.0f;        // DC blocker: previous input
  float dcY = 0.0f;        // DC blocker: previous output
  // Cycles already executed by the processor whose POKEY steps are still to run.
  uint64_t pending = 0;

  // The fast loop's bookkeeping, which is ours and not the board's: a state holds none of it,
  // and a load makes it again (Restart).
  struct FastPath {
    // The RIOT's interrupt output holds until this cycle (its time-out) unless the RIOT is
    // accessed; every access sets it to 0, so the level is looked at again before the next
    // instruction.
    uint64_t irqRecheck = 0;
    // Per 256-byte page: the RAM or ROM it reads from, or null where reads have side effects
    // or fall through to open bus.
    std::array<const uint8_t*, 256> readPages{};
  };
  FastPath fast;

  // The first count from which a catch-up could reach the next speech sample: the processor
  // stops at most one step past the count it is given. The speech chip's new level is mixed
  // from the first catch-up at or past its sample on, so a caller that skips CatchUp elsewhere
  // must not skip it from here. It only moves on as speech samples are made.
  Cycle speechDueAt() const {
    return TMS->nextSample > kLongestStep ? TMS->nextSample - kLongestStep : 0;
  }
  // The speech chip is silent and stays so until it is written: no READY event pending, not
  // speaking, and the last sample in the mix is the silent one.
  bool speechSilent() const {
    return !TMS->readyArmed && !TMS->SPEN && !TMS->TALK && !TMS->TALKD && !TMS->prevTalk &&
           speech == kSilentSpeech;
  }
  // Reads of port A see the same value at every count below this one: the mailbox bits change
  // only from the main side (which then makes the watch forget), READY only at the speech
  // chip's events. While the chip is silent its samples need no catch-up at a particular read.
  Cycle portAHolds() const { return speechSilent() ? m6809::IdleLoop::kForever : TMS->NextEvent(); }
  // The count up to which nothing the sound board does can be seen: its processor keeps
  // spinning in a wait loop and the speech chip stays silent. 0 when that is not known.
  Cycle quietUntil() const {
    if (!Idle.Spinning(*CPU) || !speechSilent()) return 0;
    return std::min({Idle.passStable, Idle.stable, fast.irqRecheck});
  }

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

  void runProcessor(Cycle now);
  void stepChips(uint64_t cycles);
  void flushChips();
  // The speech level only changes when the chip produces a sample, so the held POKEY steps must
  // run first only when one falls due: the samples they emit still see the old level.
  void runSpeech(Cycle now) {
    if (now >= TMS->nextSample) flushChips();
    if (Reference) {
      TMS->runEvents(now);
    } else {
      TMS->CatchUp(now);
    }
  }
  void emit();
  bool mixHolds(int64_t level) const;

  static uint8_t paIn(void* user);
  static void paOut(void* user, uint8_t pins);
  static uint8_t pbIn(void* user);
  static void pbOut(void* user, uint8_t pins);
  static void speechOut(void* user, int16_t sample);

  // The processor's bus as the reference model sees it: every read decoded by readIO.
  struct Decoded;
};

std::unique_ptr<Board> New(const std::array<uint8_t, 65536>& rom, Latches* latches);

}  // namespace sound
