#include "sound/board.h"

#include <algorithm>
#include <bit>

namespace sound {

Board::Board(const std::array<uint8_t, 65536>& rom, Latches* latches) : ROM(&rom), L(latches) {
  CPU = std::make_unique<m6809::CPU>();
  CPU->Bus = this;
  RIOT = std::make_unique<riot::RIOT>();
  for (auto& p : POKEY) p = std::make_unique<pokey::POKEY>();
  // 180 cycles per speech sample (8400 Hz); READY answers a write strobe after 36 cycles and a
  // read strobe after 20.
  TMS = std::make_unique<tms5220::TMS5220>(180, kReadyCycles, 20);
  TMS->Out = speechOut;
  TMS->OutContext = this;
  RIOT->PAIn = paIn;
  RIOT->PAOut = paOut;
  RIOT->PBIn = pbIn;
  RIOT->PBOut = pbOut;
  RIOT->User = this;
  for (int page = 0x20; page < 0x28; page++)
    fast.readPages[page] = RAM.data() + ((page - 0x20) << 8);
  for (int page = 0x40; page < 0x80; page++) fast.readPages[page] = ROM->data() + (page << 8);
  for (int page = 0xB0; page < 0x100; page++) fast.readPages[page] = ROM->data() + (page << 8);
}

std::unique_ptr<Board> New(const std::array<uint8_t, 65536>& rom, Latches* latches) {
  return std::make_unique<Board>(rom, latches);
}

uint8_t Board::portAPins() {
  uint8_t v = L->ToSoundFull ? 0xFF : 0x7F;
  if (!L->ToMainFull) v &= static_cast<uint8_t>(~0x40);
  runSpeech(CPU->Cycles);
  if (TMS->ioReady) v &= static_cast<uint8_t>(~0x04);
  return v;
}

uint8_t Board::readPortA() {
  const uint8_t ddr = RIOT->paDDR;
  return static_cast<uint8_t>((portAPins() & ~ddr) | (RIOT->paOut & ddr));
}

uint8_t Board::readOther(uint16_t address) {
  if ((address & 0xFFE7) == 0x1080) {
    const uint8_t v = readPortA();  // brings the speech chip up to now first
    Idle.Until(portAHolds());
    return v;
  }
  return readIO(address);
}

uint8_t Board::paIn(void* user) {
  return static_cast<Board*>(user)->portAPins();
}

// Port A bits 0 and 1 are the speech chip's write and read strobes, active low.
void Board::paOut(void* user, uint8_t pins) {
  Board& b = *static_cast<Board*>(user);
  const Cycle now = b.CPU->Cycles;
  b.runSpeech(now);
  b.TMS->WS((pins & 0x01) != 0, now);
  b.TMS->RS((pins & 0x02) != 0, now);
}

// Port B is the speech chip's data bus; the chip drives it only in a read cycle.
uint8_t Board::pbIn(void* user) {
  Board& b = *static_cast<Board*>(user);
  b.runSpeech(b.CPU->Cycles);
  const uint8_t strobes = b.TMS->rsws;
  const bool readOnly = !(strobes & 0x02) && (strobes & 0x01);
  return readOnly ? b.TMS->readLatch : 0xFF;
}

void Board::pbOut(void* user, uint8_t pins) {
  Board& b = *static_cast<Board*>(user);
  const Cycle now = b.CPU->Cycles;
  b.runSpeech(now);
  b.TMS->Data(pins, now);
}

void Board::speechOut(void* user, int16_t sample) {
  static_cast<Board*>(user)->speech = static_cast<float>(sample) * kSpeechScale;
}

void Board::Reset() {
  CPU->Reset();
  Idle.Forget();
}

void Board::LatchChanged() {
  RIOT->EdgeDetect();
  fast.irqRecheck = 0;
  Idle.Forget();
}

// Reads of memory and of open bus hold still; the command latch and the RIOT's registers are
// read with effects, or change with time, so a loop reading them is never counted off.
uint8_t Board::readIO(uint16_t address) {
  if (address < 0x0800) return 0xFF;
  if (address < 0x1000) {
    Idle.Dirty();
    if (L->ToSoundFull && CmdLog) CmdLog(L->ToSound);
    L->ToSoundFull = false;
    RIOT->EdgeDetect();
    fast.irqRecheck = 0;
    return L->ToSound;
  }
  if (address < 0x1080) return RIOT->RAM[address & 0x7F];
  if (address < 0x10A0) {
    Idle.Dirty();
    fast.irqRecheck = 0;
    return RIOT->ReadIO(static_cast<uint8_t>(address & 0x1F), CPU->Cycles);
  }
  if (address < 0x2000) return 0xFF;
  if (address < 0x2800) return RAM[address - 0x2000];
  if (address < 0x4000) return 0xFF;
  if (address < 0x8000) return (*ROM)[address];
  if (address < 0xB000) return 0xFF;
  return (*ROM)[address];
}

void Board::Write(uint16_t address, uint8_t value) {
  Idle.Dirty();
  if (address < 0x0800) {
    L->ToMain = value;
    L->ToMainFull = true;
  } else if (address < 0x1000) {
    // The command latch is read-only from this side.
  } else if (address < 0x1080) {
    RIOT->RAM[address & 0x7F] = value;
  } else if (address < 0x10A0) {
    RIOT->WriteIO(static_cast<uint8_t>(address & 0x1F), value, CPU->Cycles);
    fast.irqRecheck = 0;
  } else if (address >= 0x1800 && address < 0x1840) {
    // Address bit 5 selects the upper eight registers of the chip picked by bits 4-3.
    flushChips();
    const int chip = (address >> 3) & 3;
    const int reg = (address & 7) | ((address >> 2) & 0x08);
    POKEY[chip]->Write(reg, value);
  } else if (address >= 0x2000 && address < 0x2800) {
    RAM[address - 0x2000] = value;
  }
}

struct Board::Decoded final : m6809::Bus {
  Board& b;
  explicit Decoded(Board& board) : b(board) {}
  uint8_t Read(uint16_t address) override { return b.readIO(address); }
  void Write(uint16_t address, uint8_t value) override { b.Write(address, value); }
};

void Board::runProcessor(Cycle now) {
  if (Reference) {
    flushChips();   // steps held from before the switch come first
    Idle.Forget();  // this loop does not watch: its passes are no passes to compare
    Decoded bus(*this);
    while (CPU->Cycles < now) {
      CPU->IRQ = RIOT->IRQ(CPU->Cycles);
      const uint64_t before = CPU->Cycles;
      CPU->Step(bus);
      uint64_t n = CPU->Cycles - before;
      if (n < 1) {
        CPU->Cycles += 1;
        n = 1;
      }
      stepChips(n);
    }
    return;
  }
  // The RIOT's interrupt output is a level the processor samples before every instruction. It
  // changes only at the timer's time-out or through an access to the RIOT, so it is looked at
  // again only then (and first of all: the RIOT may have been changed from outside).
  fast.irqRecheck = 0;
  while (CPU->Cycles < now) {
    if (CPU->Cycles >= fast.irqRecheck) {
      CPU->IRQ = RIOT->IRQ(CPU->Cycles);
      // Past the time-out the counter only wraps; the flag stays until it is read.
      fast.irqRecheck = RIOT->NextEvent();
    }
    const uint64_t before = CPU->Cycles;
    const uint16_t pc = CPU->PC;
    CPU->Step(*this);
    uint64_t n = CPU->Cycles - before;
    if (n < 1) {
      CPU->Cycles += 1;
      n = 1;
    }
    pending += n;
    // Back at the top of a wait loop whose last pass repeated the one before: the passes up
    // to the next look at the interrupt level (or the end of the run) are all the same.
    if (CPU->PC <= pc && Idle.Arrive(*CPU)) {
      if (const uint64_t passes = Idle.Passes(std::min(now, fast.irqRecheck)); passes > 0) {
        pending += Idle.Skip(*CPU, passes);
      }
    }
  }
}

// The POKEYs' steps and the samples they make up. A sample falls due whenever frac passes a
// whole clock: 48000 of them per 1512000 cycles exactly.
void Board::stepChips(uint64_t cycles) {
  if (Reference) {
    for (uint64_t i = 0; i < cycles; i++) {
      for (auto& p : POKEY) {
        p->Step();
        pokeySum += p->Level();
      }
      pokeyN += 1;
      frac += kSampleRate;
      if (frac >= kClock) {
        frac -= kClock;
        emit();
      }
    }
    return;
  }
  while (cycles > 0) {
    // Every chip inside a known quiet stretch (a silent chip's lasts until it is written): the
    // four levels hold, so the samples over it need only their sum. Working a stretch out
    // early changes nothing; the chips do it themselves at their next step otherwise.
    uint64_t quiet = cycles;
    for (auto& chip : POKEY) quiet = std::min<uint64_t>(quiet, chip->Quiet());
    if (quiet > 0) {
      int64_t level = 0;
      for (auto& chip : POKEY) {
        pokey::POKEY& p = *chip;
        p.CountQuiet(static_cast<uint32_t>(quiet));
        level += p.Level();
      }
      cycles -= quiet;
      bool looked = false;  // whether the mix has been looked at for a fixed point
      while (quiet > 0) {
        if (pokeyN == 0 && quiet >= 64 && !looked && (looked = true, mixHolds(level))) {
          // Whole samples at a level that holds, into a mix at its fixed point: each one is
          // the last sample again and leaves every filter as it was.
          const int64_t total = frac + kSampleRate * static_cast<int64_t>(quiet);
          const int64_t count = total / kClock;
          const uint64_t used =
              static_cast<uint64_t>((count * kClock - frac + kSampleRate - 1) / kSampleRate);
          out.insert(out.end(), static_cast<size_t>(count), dcY);
          frac = total - count * kClock;
          pokeyN = static_cast<int64_t>(quiet - used);
          pokeySum = pokeyN * level;
          break;
        }
        const uint64_t toSample =
            static_cast<uint64_t>((kClock - frac + kSampleRate - 1) / kSampleRate);
        const uint64_t m = quiet < toSample ? quiet : toSample;
        pokeySum += static_cast<int64_t>(m) * level;
        pokeyN += static_cast<int64_t>(m);
        frac += kSampleRate * static_cast<int64_t>(m);
        if (frac >= kClock) {
          frac -= kClock;
          emit();
        }
        quiet -= m;
      }
      continue;
    }
    const uint64_t toSample =
        static_cast<uint64_t>((kClock - frac + kSampleRate - 1) / kSampleRate);
    const uint64_t m = cycles < toSample ? cycles : toSample;
    const uint32_t steps = static_cast<uint32_t>(m);
    for (auto& chip : POKEY) {
      pokey::POKEY& p = *chip;
      if (steps <= p.QuietLeft()) {
        // Inside a known quiet stretch: what Run would do, without the call.
        p.CountQuiet(steps);
        pokeySum += static_cast<int64_t>(steps) * p.Level();
      } else {
        pokeySum += static_cast<int64_t>(p.Run(steps));
      }
    }
    pokeyN += static_cast<int64_t>(m);
    frac += kSampleRate * static_cast<int64_t>(m);
    if (frac >= kClock) {
      frac -= kClock;
      emit();
    }
    cycles -= m;
  }
}

void Board::flushChips() {
  if (pending == 0) return;
  const uint64_t n = pending;
  pending = 0;
  stepChips(n);
}

namespace {

// The effects' part of a sample: the POKEYs' mean level over its cycles.
float sfxOf(int64_t sum, int64_t n) {
  return n >= 1 ? (static_cast<float>(sum) / static_cast<float>(n)) * kPOKEYStep * kEffectsShare
                : 0.0f;
}

bool sameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace

void Board::emit() {
  const float sfx = sfxOf(pokeySum, pokeyN);
  pokeySum = 0;
  pokeyN = 0;
  speechLP = speechLP + kSpeechLowPass * (speech - speechLP);
  const float mix = kSpeechShare * speechLP * SpeechGain + sfx * SFXGain;
  const float y = kDCBlockPole * dcY + (mix - dcX);
  dcX = mix;
  dcY = y;
  out.push_back(y);
}

// Whether a whole sample (31 or 32 cycles) at POKEY level `level` would give the last sample
// again and leave the speech low-pass and the DC blocker exactly as they are: their fixed
// point, which a held level reaches (in the low bits of the blocker's decay, for ever).
bool Board::mixHolds(int64_t level) const {
  const float sfx = sfxOf(31 * level, 31);
  if (!sameBits(sfx, sfxOf(32 * level, 32))) return false;
  const float lp = speechLP + kSpeechLowPass * (speech - speechLP);
  if (!sameBits(lp, speechLP)) return false;
  const float mix = kSpeechShare * lp * SpeechGain + sfx * SFXGain;
  if (!sameBits(mix, dcX)) return false;
  return sameBits(kDCBlockPole * dcY + (mix - dcX), dcY);
}

void Board::CatchUp(Cycle now) {
  if (now > Stamp()) runProcessor(now);
  runSpeech(Stamp());  // free, by the speech chip's own guard, when it is there
}

Cycle Board::NextEvent() const {
  return std::max(speechDueAt(), quietUntil());
}

void Board::Settle() {
  runSpeech(CPU->Cycles);
  flushChips();
  for (auto& p : POKEY) p->Sync();
  RIOT->CatchUp(CPU->Cycles);
}

std::vector<float>& Board::TakeSamples(std::vector<float>& dst) {
  flushChips();
  dst.insert(dst.end(), out.begin(), out.end());
  out.clear();
  return dst;
}

}  // namespace sound
