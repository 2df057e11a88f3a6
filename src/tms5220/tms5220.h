// TMS5220 speech synthesizer: bus side (strobes, READY, FIFO, commands) and the synthesizer
// (frame decoding, interpolation, excitation, lattice filter).
//
// Time is counted in cycles of the board's 1.512 MHz clock. The chip is lazy: every bus access
// first brings it up to the caller's cycle with CatchUp, which jumps from event to event (READY
// events and output samples).
#pragma once

#include <array>
#include <cstdint>

#include "timing/cycle.h"

namespace tms5220 {

using timing::Cycle;

// Parameter ROMs of the chip, indexed by the frame fields.
inline constexpr std::array<uint16_t, 16> energyTable = {0,  1,  2,  3,  4,  6,  8,   11,
                                                         16, 23, 33, 47, 63, 85, 114, 0};

inline constexpr std::array<uint16_t, 64> pitchTable = {
    0,  15, 16, 17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
    30, 31, 32, 33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  44,  46,  48,
    50, 52, 53, 56,  58,  60,  62,  65,  68,  70,  72,  76,  78,  80,  84,  86,
    91, 94, 98, 101, 105, 109, 114, 118, 122, 127, 132, 137, 142, 148, 153, 159};

inline constexpr std::array<int16_t, 32> k1Table = {
    -501, -498, -497, -495, -493, -491, -488, -482, -478, -474, -469, -464, -459, -452, -445, -437,
    -412, -380, -339, -288, -227, -158, -81,  -1,   80,   157,  226,  287,  337,  379,  411,  436};
inline constexpr std::array<int16_t, 32> k2Table = {
    -328, -303, -274, -244, -211, -175, -138, -99, -59, -18, 24,  64,  105, 143, 180, 215,
    248,  278,  306,  331,  354,  374,  392,  408, 422, 435, 445, 455, 463, 470, 476, 506};
inline constexpr std::array<int16_t, 16> k3Table = {-441, -387, -333, -279, -225, -171, -117, -63,
                                                    -9,   45,   98,   152,  206,  260,  314,  368};
inline constexpr std::array<int16_t, 16> k4Table = {-328, -273, -217, -161, -106, -50, 5,   61,
                                                    116,  172,  228,  283,  339,  394, 450, 506};
inline constexpr std::array<int16_t, 16> k5Table = {-328, -282, -235, -189, -142, -96, -50, -3,
                                                    43,   90,   136,  182,  229,  275, 322, 368};
inline constexpr std::array<int16_t, 16> k6Table = {-256, -212, -168, -123, -79, -35, 10,  54,
                                                    98,   143,  187,  232,  276, 320, 365, 409};
inline constexpr std::array<int16_t, 16> k7Table = {-308, -260, -212, -164, -117, -69, -21, 27,
                                                    75,   122,  170,  218,  266,  314, 361, 409};
inline constexpr std::array<int16_t, 8> k8Table = {-256, -161, -66, 29, 124, 219, 314, 409};
inline constexpr std::array<int16_t, 8> k9Table = {-256, -176, -96, -15, 65, 146, 226, 307};
inline constexpr std::array<int16_t, 8> k10Table = {-205, -132, -59, 14, 87, 160, 234, 307};

// Width in bits of the K1-K10 frame fields; also the size of each table (2^bits entries).
inline constexpr std::array<uint8_t, 10> kBits = {5, 5, 4, 4, 4, 4, 4, 3, 3, 3};

// K coefficient for stage i (0 = K1) at a frame index; the index is cut to the field width.
constexpr int16_t kCoefficient(int i, unsigned index) {
  switch (i) {
    case 0: return k1Table[index & 31];
    case 1: return k2Table[index & 31];
    case 2: return k3Table[index & 15];
    case 3: return k4Table[index & 15];
    case 4: return k5Table[index & 15];
    case 5: return k6Table[index & 15];
    case 6: return k7Table[index & 15];
    case 7: return k8Table[index & 7];
    case 8: return k9Table[index & 7];
    default: return k10Table[index & 7];
  }
}

// Voiced excitation pulse, read by the pitch counter; beyond entry 51 it reads entry 51.
inline constexpr std::array<int8_t, 52> chirpTable = {
    0,  3,  15, 40, 76, 108, 113, 80, 37, 38, 76, 68, 26, 50, 59, 19, 55, 26,
    37, 31, 29, 0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0};

// Interpolation shift for each interpolation period IP: 0 reaches the target at once.
inline constexpr std::array<uint8_t, 8> interpShift = {0, 3, 3, 3, 2, 2, 1, 1};

// Keeps the low `bits` bits of v and sign-extends them: the chip's narrow adders simply drop the
// carries, however far a value has run out of range.
constexpr int32_t wrapSigned(int64_t v, unsigned bits) {
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  const uint64_t sign = uint64_t{1} << (bits - 1);
  const uint64_t low = static_cast<uint64_t>(v) & mask;
  return static_cast<int32_t>(static_cast<int64_t>(low ^ sign) - static_cast<int64_t>(sign));
}

struct TMS5220 {
  // Receives one output sample; `context` is the record's OutContext.
  using OutFn = void (*)(void* context, int16_t sample);

  uint64_t CyclesPerSample = 0;  // cycles between output samples (180: 8400 Hz)
  uint64_t ReadyCycles = 0;      // write strobe to byte taken (36)
  uint64_t StatusCycles = 0;     // read strobe to status on the bus (20)
  OutFn Out = nullptr;           // optional sample sink, called once per output sample
  void* OutContext = nullptr;    // passed back to Out

  Cycle now = 0;            // cycle the chip has been brought to
  Cycle nextSample = 0;     // cycle of the next output sample
  Cycle readyAt = 0;        // cycle of the pending READY event
  bool readyArmed = false;  // a READY event is pending

  std::array<uint8_t, 16> fifo{};  // speech-data FIFO
  uint8_t fifoHead = 0;            // byte being consumed
  uint8_t fifoTail = 0;            // slot for the next stored byte
  uint8_t fifoCount = 0;           // bytes held, 0-16
  uint8_t fifoBits = 0;            // bits already taken from the head byte
  bool prevTalk = false;           // talk status at the previous FIFO update
  bool SPEN = false;               // speak enable
  bool DDIS = false;               // speak external: parameters come from the FIFO
  bool TALK = false;               // talking in the current frame
  bool TALKD = false;              // TALK latched at the last frame boundary; gates the output
  bool bufferLow = false;          // status BL: 8 bytes or fewer
  bool bufferEmpty = false;        // status BE
  bool irqPin = false;             // interrupt output (not connected on this board)
  uint8_t cmdReg = 0xFF;           // pending command, 0xFF = none
  bool dataLatched = false;        // write latch holds a byte not yet taken

  bool OLDE = false;               // previous frame silent
  bool OLDP = false;               // previous frame unvoiced: noise excitation
  uint8_t newEnergy = 0;           // energy index of the incoming frame
  uint8_t newPitch = 0;            // pitch index of the incoming frame, 0 = unvoiced
  std::array<uint8_t, 10> newK{};  // K1-K10 indexes of the incoming frame
  int16_t curEnergy = 0;           // interpolated energy
  int16_t curPitch = 0;            // interpolated pitch period
  std::array<int16_t, 10> curK{};  // interpolated K1-K10
  uint16_t prevEnergy = 0;         // energy the lattice applies (one sample behind curEnergy)
  uint8_t subcycle = 0;            // sample within a parameter step
  uint8_t subcReload = 0;          // value subcycle returns to
  uint8_t PC = 0;                  // parameter step within an interpolation period, 0-12
  uint8_t IP = 0;                  // interpolation period within a frame, 0-7
  bool inhibit = false;            // interpolation held for this frame
  bool uvZpar = false;             // zero K5-K10
  bool zpar = false;               // zero energy, pitch and K1-K4
  bool pitchZero = false;          // hold the pitch counter at 0
  uint16_t pitchCount = 0;         // samples into the pitch period, 9 bits
  std::array<int32_t, 11> u{};     // lattice forward values; u[10] is the scaled excitation
  std::array<int32_t, 10> x{};     // lattice backward values
  uint16_t RNG = 0;                // noise shift register
  int16_t excitation = 0;          // excitation of the current sample

  bool ioReady = false;    // READY output driven low
  uint8_t rsws = 0;        // strobe levels, bit 0 = WS, bit 1 = RS, 1 = high (inactive)
  uint8_t readLatch = 0;   // byte driven onto the data bus during a read
  uint8_t writeLatch = 0;  // byte taken from the data bus
  bool RDB = false;        // read-byte mode: the next read returns a data byte
  int DbgWS = 0;           // write strobes seen
  int DbgRS = 0;           // read strobes seen
  int DbgWrites = 0;       // bytes taken
  int DbgCmds = 0;         // bytes taken as commands

  // The chip's state: bus side, FIFO, frame, interpolation and lattice. Its timing constants
  // and the sample sink are set by the board.
  template <class Archive>
  void Serialize(Archive& s) {
    s(now), s(nextSample), s(readyAt), s(readyArmed);
    s(fifo), s(fifoHead), s(fifoTail), s(fifoCount), s(fifoBits), s(prevTalk), s(SPEN), s(DDIS);
    s(TALK), s(TALKD), s(bufferLow), s(bufferEmpty), s(irqPin), s(cmdReg), s(dataLatched);
    s(OLDE), s(OLDP), s(newEnergy), s(newPitch), s(newK), s(curEnergy), s(curPitch), s(curK);
    s(prevEnergy), s(subcycle), s(subcReload), s(PC), s(IP), s(inhibit), s(uvZpar), s(zpar);
    s(pitchZero), s(pitchCount), s(u), s(x), s(RNG), s(excitation);
    s(ioReady), s(rsws), s(readLatch), s(writeLatch), s(RDB), s(DbgWS), s(DbgRS), s(DbgWrites);
    s(DbgCmds);
    s.Check(fifoHead < 16 && fifoTail < 16 && fifoCount <= 16 && fifoBits < 8);
    s.Check(((fifoHead + fifoCount) & 15) == fifoTail);
    s.Check(newEnergy < 16 && newPitch < 64 && subcycle <= 2 && subcReload <= 1);
    s.Check(PC <= 12 && IP < 8 && pitchCount < 512 && rsws <= 3);
    for (unsigned i = 0; i < 10; i++) s.Check(newK[i] < (1u << kBits[i]));
  }

  // A chip with both strobes high and READY low.
  TMS5220(uint64_t cyclesPerSample, uint64_t readyCycles, uint64_t statusCycles);

  // The chip's reset: FIFO, speech state and frame counters. Timing, strobes, latches, a pending
  // READY event and the diagnostic counters survive it.
  void Reset();

  // The next READY event or output sample, whichever comes first.
  Cycle NextEvent() const { return readyArmed && readyAt < nextSample ? readyAt : nextSample; }
  // Advances to cycle `until`, running the READY events and output samples due on the way.
  // The chip's state stands for every count before its next event, so its stamp is the count
  // before NextEvent(); `now` is the last count it was brought to, from which a strobe's READY
  // delay runs. The board calls it after every instruction, mostly with nothing due: that case
  // only moves `now`, here without a call.
  void CatchUp(Cycle until) {
    if (until < NextEvent()) {
      if (until > now) now = until;  // the board's count may step back; the chip's never does
      return;
    }
    runEvents(until);
  }
  // The whole catch-up, event by event; CatchUp's early exits are this loop's first checks.
  void runEvents(Cycle until);

  // Strobe levels at cycle `at`; true = high (inactive).
  void WS(bool level, Cycle at);
  void RS(bool level, Cycle at);

  // Latches the data bus at cycle `at`; a write cycle takes it at its READY event.
  void Data(uint8_t value, Cycle at);

  // The data bus as the chip drives it: readLatch during a read cycle, else 0xFF.
  uint8_t Status(Cycle at);

  // The READY output at cycle `at`: true = high = not ready.
  bool ReadyQ(Cycle at);

  bool Talking() const { return SPEN || TALKD; }

  // ---- Bus side.
  void pins(uint8_t strobes, Cycle delay);
  void setIOReady();
  void dataWrite(uint8_t value);
  void updateFifo();
  void clearFifo();  // bytes, indexes and the bit position of the head byte
  void processCommand(uint8_t cmd);
  uint32_t readBits(int n);
  bool talkStatus() const { return SPEN || TALKD; }
  uint8_t statusByte() const;
  void speechStart();

  // ---- Synthesizer.
  int16_t sample();
  void parseFrame();
  void interp();
  void counterStep(bool talking);
  int32_t lattice();
  static int32_t matMul(int32_t a, int32_t b);
  static int32_t clipAnalog(int32_t n);
  // Lattice result to the 16-bit output word: 15-bit wrap, clip to 12 bits, then the 8-bit DAC
  // value in the high byte with its low bits repeated below.
  static int16_t outputWord(int32_t n);
};

}  // namespace tms5220
