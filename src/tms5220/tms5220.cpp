#include "tms5220/tms5220.h"

#include <algorithm>

namespace tms5220 {

TMS5220::TMS5220(uint64_t cyclesPerSample, uint64_t readyCycles, uint64_t statusCycles)
    : CyclesPerSample(cyclesPerSample), ReadyCycles(readyCycles), StatusCycles(statusCycles) {
  rsws = 3;
  Reset();
  ioReady = true;
}

void TMS5220::clearFifo() {
  fifo.fill(0);
  fifoHead = 0;
  fifoTail = 0;
  fifoCount = 0;
  fifoBits = 0;
}

void TMS5220::Reset() {
  clearFifo();
  prevTalk = false;
  SPEN = false;
  DDIS = false;
  TALK = false;
  TALKD = false;
  bufferLow = true;
  bufferEmpty = true;
  irqPin = false;
  cmdReg = 0xFF;
  dataLatched = false;
  RDB = false;
  newEnergy = 0;
  newPitch = 0;
  newK.fill(0);
  curEnergy = 0;
  curPitch = 0;
  curK.fill(0);
  prevEnergy = 0;
  uvZpar = false;
  zpar = false;
  inhibit = true;
  subcycle = 0;
  subcReload = 1;
  PC = 0;
  IP = 0;
  OLDE = true;
  OLDP = true;
  pitchCount = 0;
  RNG = 0x1FFF;
  u.fill(0);
  x.fill(0);
}

void TMS5220::runEvents(Cycle until) {
  for (;;) {
    // A READY event in the same cycle as a sample comes first.
    if (readyArmed && readyAt <= nextSample && readyAt <= until) {
      now = readyAt;
      readyArmed = false;
      setIOReady();
      continue;
    }
    if (until < nextSample || CyclesPerSample == 0) break;
    now = nextSample;
    nextSample += CyclesPerSample;
    const int16_t s = sample();
    if (Out != nullptr) Out(OutContext, s);
  }
  // The board's count may step back a few cycles at a main reset; the chip never does.
  if (until > now) now = until;
}

void TMS5220::WS(bool level, Cycle at) {
  CatchUp(at);
  const uint8_t c = level ? (rsws | 1) : (rsws & 2);
  pins(c, ReadyCycles);
}

void TMS5220::RS(bool level, Cycle at) {
  CatchUp(at);
  const uint8_t c = level ? (rsws | 2) : (rsws & 1);
  pins(c, StatusCycles);
}

void TMS5220::Data(uint8_t value, Cycle at) {
  CatchUp(at);
  writeLatch = value;
  dataLatched = true;
}

uint8_t TMS5220::Status(Cycle at) {
  CatchUp(at);
  return rsws == 1 ? readLatch : 0xFF;
}

bool TMS5220::ReadyQ(Cycle at) {
  CatchUp(at);
  return !ioReady;
}

void TMS5220::pins(uint8_t strobes, Cycle delay) {
  const uint8_t c = strobes & 3;
  if (c == rsws) return;
  const uint8_t asserted = rsws & static_cast<uint8_t>(~c) & 3;
  if (asserted & 1) ++DbgWS;
  if (asserted & 2) ++DbgRS;
  rsws = c;
  if (c == 0) return;
  if (c == 3) {
    readLatch = 0xFF;
    return;
  }
  // Releasing one of two strobes held low starts no cycle.
  if (asserted != 0) {
    ioReady = false;
    readyAt = now + delay;
    readyArmed = true;
  }
}

void TMS5220::setIOReady() {
  if (rsws == 1) {
    if (RDB) {
      // Read-byte mode would fetch from the speech ROM, which this board does not have.
      RDB = false;
      readLatch = 0;
    } else {
      irqPin = false;
      readLatch = statusByte();
    }
    ioReady = true;
  } else if (rsws == 2) {
    if (DDIS && fifoCount >= 16) {
      // FIFO full: hold READY high and retry until the synthesizer has made room. The retry
      // lies at least one cycle ahead, or a chip built without a ready delay would retry in
      // the same cycle for ever.
      readyAt = now + std::max<uint64_t>(ReadyCycles, 1);
      readyArmed = true;
    } else if (cmdReg == 0xFF) {
      dataLatched = false;
      dataWrite(writeLatch);
    }
    // Else a command waits for the end of speech and READY stays high until then.
  } else {
    ioReady = true;
  }
}

void TMS5220::dataWrite(uint8_t value) {
  ++DbgWrites;
  if (!DDIS) ++DbgCmds;
  const bool wasLow = bufferLow;
  if (DDIS) {
    if (fifoCount < 16) {
      fifo[fifoTail] = value;
      fifoTail = (fifoTail + 1) & 15;
      ++fifoCount;
      updateFifo();
      // The ninth byte lifts BL and starts speaking.
      if (!SPEN && wasLow && !bufferLow) {
        speechStart();
        SPEN = true;
        TALK = true;
      }
    }
    dataLatched = false;
  } else {
    processCommand(value);
  }
  if (!dataLatched) ioReady = true;
}

void TMS5220::updateFifo() {
  if (fifoCount > 8) {
    bufferLow = false;
  } else if (!bufferLow) {
    bufferLow = true;
    irqPin = true;
  }
  if (fifoCount == 0) {
    if (!bufferEmpty) {
      bufferEmpty = true;
      irqPin = true;
    }
    if (DDIS) {
      TALK = false;
      SPEN = false;
    }
  } else {
    bufferEmpty = false;
  }
  if (prevTalk && !SPEN && !TALKD) {
    // Speech has just ended: leave speak-external mode and run a command held meanwhile.
    irqPin = true;
    DDIS = false;
    prevTalk = false;
    if (cmdReg != 0xFF) {
      processCommand(cmdReg);
      if (dataLatched) {
        readyAt = now + ReadyCycles;
        readyArmed = true;
      } else {
        ioReady = true;
      }
    }
  }
  prevTalk = SPEN || TALKD;
  // The status on the bus follows the chip while the read strobe is held.
  if (rsws == 1 && !RDB) readLatch = statusByte();
}

void TMS5220::processCommand(uint8_t cmd) {
  cmdReg = cmd;
  const bool talking = SPEN || TALKD;
  switch (cmd & 0x70) {
    case 0x00:  // no operation
    case 0x20: cmdReg = 0xFF; break;
    case 0x10:  // read byte
      if (!talking) {
        RDB = true;
        cmdReg = 0xFF;
      }
      break;
    case 0x30:  // read and branch
      if (!talking) {
        RDB = false;
        cmdReg = 0xFF;
      }
      break;
    case 0x40:  // load address
      if (!talking) cmdReg = 0xFF;
      break;
    case 0x50:  // speak from the (missing) speech ROM
      SPEN = true;
      DDIS = false;
      TALK = true;
      speechStart();
      cmdReg = 0xFF;
      break;
    case 0x60:  // speak external: speaking begins with the ninth byte
      clearFifo();
      DDIS = true;
      speechStart();
      RDB = false;
      cmdReg = 0xFF;
      break;
    default:  // 0x70: reset
      Reset();
      cmdReg = 0xFF;
      break;
  }
  updateFifo();
}

uint32_t TMS5220::readBits(int n) {
  // Without speak-external the bits come from the speech ROM, whose missing bus reads all ones.
  if (!DDIS) return (uint32_t{1} << n) - 1;
  uint32_t result = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t bit = fifoBits >= 8 ? 0 : (fifo[fifoHead] >> fifoBits) & 1;
    ++fifoBits;
    result = (result << 1) | bit;
    if (fifoBits >= 8) {
      if (fifoCount > 0) --fifoCount;
      fifo[fifoHead] = 0;
      fifoHead = (fifoHead + 1) & 15;
      fifoBits = 0;
      updateFifo();
    }
  }
  return result;
}

uint8_t TMS5220::statusByte() const {
  return static_cast<uint8_t>((talkStatus() ? 0x80 : 0) | (bufferLow ? 0x40 : 0) |
                              (bufferEmpty ? 0x20 : 0));
}

void TMS5220::speechStart() {
  newEnergy = 0;
  newPitch = 0;
  for (int i = 0; i < 4; ++i) newK[i] = 0;
  for (int i = 4; i < 7; ++i) newK[i] = 15;
  for (int i = 7; i < 10; ++i) newK[i] = 7;
  uvZpar = true;
  zpar = true;
  OLDE = true;
  OLDP = true;
}

// ---- Synthesizer.

int16_t TMS5220::sample() {
  const bool talking = TALKD;  // the value at the start of the sample
  if (!talking) {
    counterStep(false);
    return -1;
  }
  if (IP == 0 && PC == 12 && subcycle == 1) {
    IP = 0;
    parseFrame();
    if (newEnergy == 15) {  // stop frame
      TALK = false;
      SPEN = false;
      updateFifo();
    }
    inhibit = (OLDP && newPitch != 0) ||   // unvoiced to voiced
              (!OLDP && newPitch == 0) ||  // voiced to unvoiced
              (OLDE && newEnergy != 0) ||  // silence to sound
              (OLDP && newEnergy == 0);
  } else if (subcycle == 2) {
    interp();
  }

  if (OLDP) {
    excitation = (RNG & 1) ? -64 : 64;
  } else {
    excitation = chirpTable[pitchCount > 51 ? 51 : pitchCount];
  }
  for (int i = 0; i < 20; ++i) {
    const unsigned feedback = (RNG ^ (RNG >> 2) ^ (RNG >> 3) ^ (RNG >> 12)) & 1;
    RNG = static_cast<uint16_t>((RNG << 1) | feedback);
  }

  const int16_t word = outputWord(lattice());

  counterStep(talking);

  ++pitchCount;
  if (pitchCount >= curPitch || pitchZero) pitchCount = 0;
  pitchCount &= 0x1FF;
  return word;
}

void TMS5220::parseFrame() {
  uvZpar = false;
  zpar = false;
  IP = 0;
  updateFifo();
  // An empty FIFO cuts the frame short; missing fields keep the previous indexes.
  auto starved = [this] { return DDIS && bufferEmpty; };
  if (starved()) return;

  newEnergy = static_cast<uint8_t>(readBits(4));
  updateFifo();
  if (starved()) return;
  if (newEnergy == 0 || newEnergy == 15) return;  // silence or stop: energy only

  const uint32_t repeat = readBits(1);
  newPitch = static_cast<uint8_t>(readBits(6));
  uvZpar = newPitch == 0;
  updateFifo();
  if (starved()) return;
  if (repeat == 1) return;  // repeat: the K indexes of the previous frame stay

  for (int i = 0; i < 4; ++i) {
    newK[i] = static_cast<uint8_t>(readBits(kBits[i]));
    updateFifo();
    if (starved()) return;
  }
  if (newPitch == 0) return;  // unvoiced: K1-K4 only
  for (int i = 4; i < 10; ++i) {
    newK[i] = static_cast<uint8_t>(readBits(kBits[i]));
    updateFifo();
    if (starved()) return;
  }
}

void TMS5220::interp() {
  const int s = interpShift[IP & 7];
  const int32_t f = (inhibit && IP != 0) ? 0 : 1;
  auto step = [s, f](int32_t current, int32_t target, bool zero) {
    const int32_t v = (current + (((target - current) * f) >> s)) * (zero ? 0 : 1);
    return static_cast<int16_t>(static_cast<uint16_t>(v));
  };
  if (PC == 0) {
    if (IP == 0) pitchZero = false;
    curEnergy = step(curEnergy, energyTable[newEnergy & 15], zpar);
  } else if (PC == 1) {
    curPitch = step(curPitch, pitchTable[newPitch & 63], zpar);
  } else if (PC <= 11) {
    const int i = PC - 2;
    curK[i] = step(curK[i], kCoefficient(i, newK[i]), i < 4 ? zpar : uvZpar);
  }
}

void TMS5220::counterStep(bool talking) {
  const uint8_t old = subcycle;
  subcycle = old + 1;
  if (old == 1 && PC == 12) {
    // End of an interpolation period; at IP 7 also the frame boundary.
    if (talking && IP == 7) {
      if (inhibit) pitchZero = true;
      OLDE = newEnergy == 0;
      OLDP = newPitch == 0;
    }
    if (IP == 7) {
      TALKD = TALK;
      updateFifo();
      if (!TALK && SPEN) TALK = true;
    }
    subcycle = subcReload;
    PC = 0;
    IP = (IP + 1) & 7;
  } else if (old == 2) {
    subcycle = subcReload;
    ++PC;
  }
}

int32_t TMS5220::matMul(int32_t a, int32_t b) {
  // A 10-bit coefficient times a 15-bit value; the chip keeps the product's upper bits.
  return (wrapSigned(a, 10) * wrapSigned(b, 15)) >> 9;
}

int32_t TMS5220::lattice() {
  u[10] = matMul(prevEnergy, excitation * 64);
  for (int i = 9; i >= 0; --i) u[i] = u[i + 1] - matMul(curK[i], x[i]);
  for (int i = 9; i >= 1; --i) x[i] = x[i - 1] + matMul(curK[i - 1], u[i - 1]);
  x[0] = u[0];
  prevEnergy = static_cast<uint16_t>(curEnergy);
  return u[0];
}

int32_t TMS5220::clipAnalog(int32_t n) {
  if (n > 2047) return 2047;
  if (n < -2048) return -2048;
  return n;
}

int16_t TMS5220::outputWord(int32_t n) {
  const uint32_t v = static_cast<uint32_t>(clipAnalog(wrapSigned(n, 15)));
  const uint32_t word = ((v & ~uint32_t{15}) << 4) | ((v & 0x7F0) >> 3) | ((v & 0x400) >> 10);
  return static_cast<int16_t>(static_cast<uint16_t>(word));
}

}  // namespace tms5220
