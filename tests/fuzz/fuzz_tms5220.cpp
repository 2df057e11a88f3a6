// The speech chip with arbitrary strobe, data, status and READY sequences at increasing cycles,
// including whole bus cycles the way the sound program drives them (byte on the bus, strobe low,
// wait for READY, strobe high), so that commands and speech data actually reach the FIFO.
//
// A second chip sees the same accesses plus extra Run calls at arbitrary cycles in between: the
// chip is lazy, so how often it is caught up must change nothing, neither its answers nor its
// samples. Throughout, the FIFO bookkeeping must stay inside its 16 bytes with BL and BE telling
// the truth, a status read shows 0xFF or a status byte (bits 4-0 clear), and exactly one sample
// comes out per CyclesPerSample cycles.
#include <array>
#include <cstdint>

#include "fuzz_input.h"
#include "tms5220/tms5220.h"

namespace {

using fuzz::check;

struct Samples {
  uint64_t count = 0;
  uint64_t hash = 1469598103934665603ull;
};

void onSample(void* context, int16_t sample) {
  auto* s = static_cast<Samples*>(context);
  s->count++;
  s->hash = (s->hash ^ static_cast<uint16_t>(sample)) * 1099511628211ull;
}

bool sameState(const tms5220::TMS5220& a, const tms5220::TMS5220& b) {
  return a.now == b.now && a.nextSample == b.nextSample && a.readyAt == b.readyAt &&
         a.readyArmed == b.readyArmed && a.fifo == b.fifo && a.fifoHead == b.fifoHead &&
         a.fifoTail == b.fifoTail && a.fifoCount == b.fifoCount && a.fifoBits == b.fifoBits &&
         a.prevTalk == b.prevTalk && a.SPEN == b.SPEN && a.DDIS == b.DDIS && a.TALK == b.TALK &&
         a.TALKD == b.TALKD && a.bufferLow == b.bufferLow && a.bufferEmpty == b.bufferEmpty &&
         a.irqPin == b.irqPin && a.cmdReg == b.cmdReg && a.dataLatched == b.dataLatched &&
         a.OLDE == b.OLDE && a.OLDP == b.OLDP && a.newEnergy == b.newEnergy &&
         a.newPitch == b.newPitch && a.newK == b.newK && a.curEnergy == b.curEnergy &&
         a.curPitch == b.curPitch && a.curK == b.curK && a.prevEnergy == b.prevEnergy &&
         a.subcycle == b.subcycle && a.subcReload == b.subcReload && a.PC == b.PC && a.IP == b.IP &&
         a.inhibit == b.inhibit && a.uvZpar == b.uvZpar && a.zpar == b.zpar &&
         a.pitchZero == b.pitchZero && a.pitchCount == b.pitchCount && a.u == b.u && a.x == b.x &&
         a.RNG == b.RNG && a.excitation == b.excitation && a.ioReady == b.ioReady &&
         a.rsws == b.rsws && a.readLatch == b.readLatch && a.writeLatch == b.writeLatch &&
         a.RDB == b.RDB && a.DbgWS == b.DbgWS && a.DbgRS == b.DbgRS && a.DbgWrites == b.DbgWrites &&
         a.DbgCmds == b.DbgCmds;
}

void checkInvariants(const tms5220::TMS5220& c, const Samples& s, uint64_t now) {
  check(c.fifoCount <= 16 && c.fifoHead < 16 && c.fifoTail < 16 && c.fifoBits < 8,
        "FIFO index out of range");
  check(((c.fifoTail - c.fifoHead) & 15) == (c.fifoCount & 15),
        "FIFO count disagrees with its ends");
  check(c.bufferEmpty == (c.fifoCount == 0), "BE does not tell whether the FIFO is empty");
  check(c.bufferLow == (c.fifoCount <= 8), "BL does not tell whether 8 bytes or fewer are held");
  check(c.rsws < 4, "strobe state beyond two bits");
  check(c.now >= now && c.nextSample > now, "the chip lags behind the last access");
  check(s.count == c.nextSample / c.CyclesPerSample, "not one sample per CyclesPerSample cycles");
}

struct Timing {
  uint64_t perSample, ready, status;
};
// The board's timing first; the others shift the events against each other.
constexpr std::array<Timing, 4> kTimings = {{{180, 36, 20}, {1, 1, 1}, {3, 7, 2}, {255, 200, 100}}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const Timing t = kTimings[in.u8() % kTimings.size()];
  tms5220::TMS5220 a(t.perSample, t.ready, t.status);
  tms5220::TMS5220 b(t.perSample, t.ready, t.status);
  Samples sa, sb;
  a.Out = b.Out = onSample;
  a.OutContext = &sa;
  b.OutContext = &sb;
  // Keeps one input to at most about 200000 samples.
  const uint64_t end = 200000 * t.perSample;

  uint64_t now = 0;
  // Moves time on; b alone is also caught up at the given fraction of the way.
  auto advance = [&](uint64_t dt, uint8_t fraction) {
    const uint64_t later = now + dt;
    b.CatchUp(now + dt * fraction / 255);
    now = later;
  };
  auto compare = [&] {
    checkInvariants(a, sa, now);
    check(sameState(a, b), "the chip's state depends on how often it was caught up");
    check(sa.count == sb.count && sa.hash == sb.hash, "samples depend on catch-up");
  };

  for (int op = 0; op < 512 && !in.empty() && now < end; op++) {
    const uint8_t kind = in.u8();
    const uint64_t dt = kind & 0x80 ? in.u16() : in.u8() & 0x3F;
    advance(dt, in.u8());
    switch (kind & 7) {
      case 0:
        a.WS(kind & 0x08, now);
        b.WS(kind & 0x08, now);
        break;
      case 1:
        a.RS(kind & 0x08, now);
        b.RS(kind & 0x08, now);
        break;
      case 2: {
        const uint8_t v = in.u8();
        a.Data(v, now);
        b.Data(v, now);
        break;
      }
      case 3: {
        const uint8_t s = a.Status(now);
        check(s == b.Status(now), "status depends on catch-up");
        check(s == 0xFF || (s & 0x1F) == 0, "a status byte with bits 4-0 set");
        break;
      }
      case 4: check(a.ReadyQ(now) == b.ReadyQ(now), "READY depends on catch-up"); break;
      case 5:
        a.CatchUp(now);
        b.CatchUp(now);
        break;
      default: {
        // Whole bus cycles: writes of the next bytes (kind 6) or a status read (kind 7).
        const bool write = (kind & 7) == 6;
        const int cycles = write ? 1 + (kind >> 3 & 15) : 1;
        for (int i = 0; i < cycles; i++) {
          if (write) {
            const uint8_t v = in.u8();
            a.Data(v, now);
            b.Data(v, now);
          }
          a.WS(!write, now);
          b.WS(!write, now);
          a.RS(write, now);
          b.RS(write, now);
          // Poll READY every few cycles as the program does, but give up after a while (a full
          // FIFO or a pending command keeps it high).
          for (int wait = 0; wait < 64 && a.ReadyQ(now); wait++) {
            check(b.ReadyQ(now), "READY depends on catch-up");
            advance(5, 128);
          }
          check(a.ReadyQ(now) == b.ReadyQ(now), "READY depends on catch-up");
          if (!write) check(a.Status(now) == b.Status(now), "status depends on catch-up");
          a.WS(true, now);
          b.WS(true, now);
          a.RS(true, now);
          b.RS(true, now);
          compare();
        }
        break;
      }
    }
    compare();
  }
  a.CatchUp(now + 2000);
  b.CatchUp(now + 2000);
  now += 2000;
  compare();
  return 0;
}
