// The main board. What the main processor sees:
//
//   0000-2FFF  RAM, also the display-list memory the vector generator reads
//   3000-3FFF  vector ROM
//   4300-431F  read IN0: coins, service, tilt, test, fire 1 and 4
//   4320-433F  read IN1: diagnostic step, fire 2 and 3, generator halted, mathbox busy
//   4340-435F  read switch bank 0      4360-437F  read switch bank 1
//   4380-439F  read the converter's value
//   4400       read the sound board's reply, write a command; 4401 read both mailboxes' flags
//   4500-45FF  NVRAM, four bits per cell
//   4600-461F  write: generator go     4620-463F  write: generator reset
//   4660-467F  write: IRQ acknowledge
//   4680-469F  write: output latch (bit 4 program bank, bit 5 random-number reset)
//   46C0-46C3  write: start a conversion (channel 0 yoke Y, 1 yoke X)
//   46E0       write: sound board reset
//   4700-4707  mathbox registers; read 4700/4701 the quotient, 4703 a random number
//   4800-4FFF  RAM2
//   5000-5FFF  mathbox RAM
//   6000-7FFF  program ROM, one of two banks
//   8000-FFFF  program ROM
//   anything else reads 0xFF and ignores writes
#include "board/board.h"

#include <algorithm>

namespace board {

namespace {

// Switch inputs read 0 while active.
uint8_t active(bool on, int bit) {
  return on ? 0 : static_cast<uint8_t>(1u << bit);
}

uint8_t vectorMemory(void* user, uint16_t address) {
  return static_cast<const Board*>(user)->avgRead(address);
}

}  // namespace

Board::Board(const assets::ROMs& roms) : ROM(&roms), setIdentity(SetIdentityOf(roms)) {
  Math = mathbox::New(roms.Math);
  AVG = avg::New(roms.AVGProm, vectorMemory, this);
  CPU = std::make_unique<m6809::CPU>();
  CPU->Bus = this;
  Sound = sound::New(roms.Sound, &SoundLatches);
  for (int page = 0x00; page < 0x30; page++) fast.readPages[page] = RAM.data() + (page << 8);
  for (int page = 0x30; page < 0x40; page++)
    fast.readPages[page] = ROM->Vector.data() + ((page - 0x30) << 8);
  for (int page = 0x48; page < 0x50; page++)
    fast.readPages[page] = RAM2.data() + ((page - 0x48) << 8);
  for (int page = 0x50; page < 0x60; page++)
    fast.readPages[page] = Math->RAM.data() + ((page - 0x50) << 8);
  for (int page = 0x80; page < 0x100; page++) fast.readPages[page] = ROM->Main.data() + (page << 8);
  mapBank();
  // The vector generator sees main RAM and the vector ROM in a 16 KB window, mirrored.
  for (int page = 0; page < 0x100; page++) {
    const int a = (page << 8) & 0x3FFF;
    AVG->fast.pages[page] = a < 0x3000 ? RAM.data() + a : ROM->Vector.data() + (a - 0x3000);
  }
}

void Board::UseReference(bool on) {
  Reference = on;
  Idle.Forget();  // the reference loop does not watch: a pass it ran is no pass to compare
  Sound->Idle.Forget();
  Sound->Reference = on;
  AVG->Reference = on;
  Math->Reference = on;
}

void Board::mapBank() {
  const size_t base = bank ? 0x10000 : 0x6000;
  for (int page = 0x60; page < 0x80; page++) {
    fast.readPages[page] = ROM->Main.data() + base + ((page - 0x60) << 8);
  }
}

std::unique_ptr<Board> New(const assets::ROMs& roms) {
  return std::make_unique<Board>(roms);
}

void Board::Reset() {
  Math->Reset();
  AVG->Reset();
  CPU->Reset();
  // Both processors count the same time from here on, even if that moves the sound side back.
  Sound->CPU->Cycles = CPU->Cycles;
  Sound->Reset();
  nextIRQ = CPU->Cycles + kIRQPeriod;
  nextAVG = CPU->Cycles + kAVGService;
  Idle.Forget();
}

// The periodic IRQ and the vector generator's service, at the first boundary at or past their
// counts. The IRQ grid is fixed: it advances by the period whatever the boundary's lateness.
inline void Board::serviceSchedule(Cycle now) {
  if (now >= nextIRQ) {
    CPU->IRQ = true;
    nextIRQ += kIRQPeriod;
  }
  if (now >= nextAVG) {
    AVG->CatchUp(now);
    nextAVG = now + kAVGService;
  }
}

void Board::RunCycles(uint64_t n) {
  const uint64_t end = CPU->Cycles + n;
  runEnd = end;
  if (Reference) {
    runReference(end);
    return;
  }
  // The sound board is caught up only where that can make a difference. Its processor stops
  // at the first instruction boundary at or past the count it is given however the run is cut
  // up, every access to the latches and the sound reset first bring it up to the main count,
  // and its chips catch up lazily on their own, so only one thing depends on where it is
  // caught up: a speech sample reaches the mix at the first catch-up at or past it. Those are
  // the boundaries at which a catch-up can land on or beyond the next speech sample, and only
  // once the sound board may stop being quiet (its NextEvent).
  // Nothing is due before the first of the three: the periodic IRQ, the vector generator's
  // service and that catch-up. A latch access inside an instruction can change the last one,
  // so it sets `due` to 0 and the next boundary looks again.
  fast.due = firstDue();
  while (CPU->Cycles < end) {
    const uint16_t pc = CPU->PC;
    CPU->Step(*this);
    if (CPU->PC <= pc && Idle.Arrive(*CPU)) skipPasses(end);
    const Cycle now = CPU->Cycles;
    if (now < fast.due) continue;
    if (now >= Sound->NextEvent()) Sound->CatchUp(now);
    serviceSchedule(now);
    fast.due = firstDue();
  }
  Sound->CatchUp(CPU->Cycles);
}

// The processor is back at the top of a wait loop whose last pass repeated the one before.
// Every pass up to the next scheduled event is the same: the IRQ, the vector generator's
// service, the end of the run, a change of what the pass reads, and the next catch-up of the
// sound board that could matter (none while that board is quiet). A pass that looks at the
// vector generator's halt brings the generator along to its last look, and stops short of the
// look that would see the halt.
void Board::skipPasses(Cycle end) {
  uint64_t passes = Idle.Passes(std::min({end, nextIRQ, nextAVG, Sound->NextEvent()}));
  if (passes == 0) return;
  if (Idle.passMark != 0) {
    const uint64_t look = Idle.passMark - 1;  // offset of the last look within a pass
    AVG->CatchUp(Idle.start + (passes - 1) * Idle.period + look);
    if (const Cycle seen = AVG->NextEvent(); seen != timing::kNever) {
      // The halting step has run: only the passes whose look comes before the halt shows.
      const uint64_t first = Idle.start + look;
      passes = std::min(passes, seen > first ? (seen - first - 1) / Idle.period + 1 : 0);
      if (passes == 0) return;
    }
  }
  Idle.Skip(*CPU, passes);
}

// The same loop with every processor read decoded by readIO.
void Board::runReference(Cycle end) {
  struct Decoded final : m6809::Bus {
    Board& b;
    explicit Decoded(Board& board) : b(board) {}
    uint8_t Read(uint16_t address) override { return b.readIO(address); }
    void Write(uint16_t address, uint8_t value) override { b.Write(address, value); }
  } bus(*this);
  while (CPU->Cycles < end) {
    CPU->Step(bus);
    const Cycle now = CPU->Cycles;
    Sound->CatchUp(now);
    serviceSchedule(now);
  }
}

uint8_t Board::in0() const {
  return active(In.Coin2, 0) | active(In.Coin1, 1) | active(In.Service, 2) | active(In.Tilt, 3) |
         active(In.Test, 4) | 0x20 | active(In.Fire4, 6) | active(In.Fire1, 7);
}

uint8_t Board::in1(Cycle now) {
  uint8_t v = active(In.DiagStep, 2) | active(In.Fire3, 4) | active(In.Fire2, 5);
  if (AVG->Halted(now)) v |= 0x40;
  if (Math->Running(now)) {
    v |= 0x80;
    Idle.Until(Math->NextEvent());
  }
  // A seen halt holds until the next start, which is a write; until then the generator is
  // brought along by whoever counts passes off.
  if (!AVG->syncHalt) Idle.Mark(now);
  Idle.Until(runEnd);
  return v;
}

uint8_t Board::avgRead(uint16_t address) const {
  const uint16_t a = address & 0x3FFF;
  return a < 0x3000 ? RAM[a] : ROM->Vector[a - 0x3000];
}

// Every access of one instruction sees the count as it stood before the instruction began.
// Memories and open bus hold still; the player inputs and the switches change only between
// runs; the mailboxes and the random numbers are read with effects or change with time, so a
// loop reading them is never counted off.
uint8_t Board::readIO(uint16_t address) {
  const Cycle now = CPU->Cycles;
  if (address < 0x3000) return RAM[address];
  if (address < 0x4000) return ROM->Vector[address - 0x3000];
  if (address < 0x4300) return 0xFF;
  if (address < 0x4320) {
    Idle.Until(runEnd);
    return in0();
  }
  if (address < 0x4340) return in1(now);
  if (address < 0x4380) {
    Idle.Until(runEnd);
    return address < 0x4360 ? DSW0 : DSW1;
  }
  if (address < 0x43A0) return adcValue;
  if (address < 0x4400) return 0xFF;
  if (address == 0x4400) {
    Idle.Dirty();
    Sound->CatchUp(now);
    fast.due = 0;
    SoundLatches.ToMainFull = false;
    Sound->Idle.Forget();  // the sound side's port A shows the reply taken
    return SoundLatches.ToMain;
  }
  if (address == 0x4401) {
    Idle.Dirty();
    Sound->CatchUp(now);
    fast.due = 0;
    return static_cast<uint8_t>((SoundLatches.ToSoundFull ? 0x80 : 0) |
                                (SoundLatches.ToMainFull ? 0x40 : 0));
  }
  if (address < 0x4500) return 0xFF;
  if (address < 0x4600) return NVRAM[address & 0xFF] | 0xF0;
  if (address < 0x4700) return 0xFF;
  if (address < 0x4800) {
    switch (address) {
      case 0x4700: return Math->QuotientHi();
      case 0x4701: return Math->QuotientLo();
      case 0x4703: Idle.Dirty(); return Math->PRNG(now);
      default: return 0xFF;
    }
  }
  if (address < 0x5000) return RAM2[address - 0x4800];
  if (address < 0x6000) return Math->RAM[address - 0x5000];
  if (address < 0x8000) {
    return bank ? ROM->Main[0x10000 + (address - 0x6000)] : ROM->Main[address];
  }
  return ROM->Main[address];
}

void Board::writeLatch(uint16_t address, uint8_t value, Cycle now) {
  const int bit = address & 7;
  const bool level = (value & 0x80) != 0;
  latch259 = static_cast<uint8_t>((latch259 & ~(1u << bit)) | (level ? 1u << bit : 0u));
  if (bit == 4) {
    bank = level ? 1 : 0;
    mapBank();
  }
  if (bit == 5) Math->PRNGReset(level, now);
}

void Board::Write(uint16_t address, uint8_t value) {
  const Cycle now = CPU->Cycles;
  Idle.Dirty();
  if (address < 0x3000) {
    // The generator must first make every read it was due to make of the old contents.
    AVG->CatchUp(now);
    RAM[address] = value;
    return;
  }
  if (address < 0x4400) return;
  if (address == 0x4400) {
    Sound->CatchUp(now);
    fast.due = 0;
    SoundLatches.ToSound = value;
    SoundLatches.ToSoundFull = true;
    Sound->LatchChanged();
    return;
  }
  if (address < 0x4500) return;
  if (address < 0x4600) {
    const uint8_t cell = value & 0x0F;
    if (NVRAM[address & 0xFF] != cell) NVDirty = true;
    NVRAM[address & 0xFF] = cell;
    return;
  }
  if (address < 0x4620) {
    AVG->Go(now);
    return;
  }
  if (address < 0x4640) {
    AVG->Reset();
    return;
  }
  if (address < 0x4660) return;
  if (address < 0x4680) {
    CPU->IRQ = false;
    return;
  }
  if (address < 0x46A0) {
    writeLatch(address, value, now);
    return;
  }
  if (address < 0x46C0) return;
  if (address < 0x46C4) {
    // The conversion happens at the write: later yoke movement is not seen until the next one.
    adcChan = address & 3;
    adcValue = adcChan == 0 ? In.YokeY : adcChan == 1 ? In.YokeX : 0;
    return;
  }
  if (address == 0x46E0) {
    Sound->CatchUp(now);
    fast.due = 0;
    SoundLatches.ToSoundFull = false;
    SoundLatches.ToMainFull = false;
    Sound->Reset();
    Sound->LatchChanged();
    return;
  }
  if (address < 0x4700) return;
  if (address < 0x4708) {
    Math->Write(address & 7, value, now);
    return;
  }
  if (address < 0x4800) return;
  if (address < 0x5000) {
    RAM2[address - 0x4800] = value;
    return;
  }
  if (address < 0x6000) {
    Math->RAM[address - 0x5000] = value;
  }
}

}  // namespace board
