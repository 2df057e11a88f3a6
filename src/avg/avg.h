// The analog vector generator: a state machine whose next state comes from a 256-byte state
// PROM. The PROM chooses, per instruction kind, which data bytes are fetched and which of the
// four strobes run; the generator supplies the fetch latches, the strobes, the vector timer,
// the beam integrator and a clock kept in step with the main processor's cycle count.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "timing/cycle.h"

namespace avg {

using timing::Cycle;

// Vector-memory read: address in, byte out. user is handed back unchanged (the board passes
// itself). Called once per fetch step, so it is a plain function pointer.
using Mem = uint8_t (*)(void* user, uint16_t address);

// One beam position of a display list.
struct Point {
  int32_t X = 0;          // 16.16 fixed point, grows to the right
  int32_t Y = 0;          // 16.16 fixed point, grows downwards
  uint8_t Color = 0;      // bit 2 red, bit 1 green, bit 0 blue
  uint8_t Intensity = 0;  // 0 = beam off (a move), up to 255
  uint32_t Cycle = 0;     // main-processor cycles from the list's start to the beam's arrival
  bool operator==(const Point&) const = default;
  template <class Archive>
  void Serialize(Archive& s) {
    s(X), s(Y), s(Color), s(Intensity);
    s.Check(Color < 8);
    // Bytes of the first format have no beam times; their loader works them out.
    if constexpr (Archive::kLoading) {
      if (s.Version < 2) return;
    }
    s(Cycle);
  }
};

// The line from one point to the next, in screen units (X 0-250, Y 0-280, centre 125, 140).
struct Segment {
  float X0 = 0, Y0 = 0;  // start: the previous point
  float X1 = 0, Y1 = 0;  // end: this point
  float R = 0, G = 0, B = 0;
  float Intensity = 0;  // Intensity / 255
  bool operator==(const Segment&) const = default;
};

// Beam brightness per 4-bit intensity latch: three weighted bits through the output
// resistor network, normalised so that all three give 1. Bit 0 of the index carries no weight.
constexpr std::array<float, 16> MakeIntensityTable() {
  std::array<float, 16> table{};
  for (int i = 0; i < 16; i++) {
    const float w3 = (i & 8) ? 1.0f : 0.0f;
    const float w2 = (i & 4) ? 0.5f : 0.0f;
    const float w1 = (i & 2) ? 0.25531915f : 0.0f;
    table[i] = ((w3 + w2) + w1) / 1.7553191f;
  }
  return table;
}
inline constexpr std::array<float, 16> kIntensityTable = MakeIntensityTable();

// Centre of the picture in 16.16.
inline constexpr int32_t kCentreX = 125 * 65536;
inline constexpr int32_t kCentreY = 140 * 65536;
// Points beyond this many in one list are dropped.
inline constexpr size_t kMaxPoints = 10000;
// A finished list is handed on only when it holds more than this many points.
inline constexpr size_t kMinDelivered = 10;

// The vector timer after n halving steps from 0, per range (0 long, 1 short), n = 0-16. A step
// shifts the count right and sets bit 14 (and bit 7 on the short range), so n steps from any
// start give (start >> n) | kTimerFill[range][n]; from 15 steps on every bit below 15 is set.
constexpr std::array<std::array<uint16_t, 17>, 2> MakeTimerFill() {
  std::array<std::array<uint16_t, 17>, 2> fill{};
  for (int range = 0; range < 2; range++) {
    uint16_t t = 0;
    for (int n = 0; n <= 16; n++) {
      fill[range][n] = t;
      t = static_cast<uint16_t>((t >> 1) | 0x4000 | (range ? 0x0080 : 0));
    }
  }
  return fill;
}
inline constexpr std::array<std::array<uint16_t, 17>, 2> kTimerFill = MakeTimerFill();

// n timer halvings at once; the same as n single steps.
constexpr uint16_t TimerAfter(uint16_t timer, uint32_t n, bool shortRange) {
  if (n > 16) n = 16;
  return static_cast<uint16_t>((uint32_t{timer} >> n) | kTimerFill[shortRange ? 1 : 0][n]);
}

// What a step does, in AVG::FastPath::stepKind.
enum StepKind : uint8_t { kIdle = 0, kLatch0 = 1, kStrobe0 = 5 };

struct AVG {
  AVG(std::span<const uint8_t, 256> statePROM, Mem memRead, void* memUser);

  std::array<uint8_t, 256> prom{};  // state PROM: address NOT halt | op << 4 | state
  Mem read = nullptr;               // vector-memory read
  void* readUser = nullptr;         // handed to read
  // When set, every fetch goes through read and the normalisation shifts one bit at a time.
  bool Reference = false;
  uint16_t pc = 0;   // byte address of the next data byte
  uint8_t sp = 0;    // return-stack pointer, modulo 16; bits 1-0 pick a slot
  uint16_t dvx = 0;  // 13-bit data registers; bit 12 is a component's sign
  uint16_t dvy = 0;
  std::array<uint16_t, 4> stack{};  // return addresses
  uint8_t state = 0;                // bits 3-0 PROM state, bit 4 halt as latched
  uint8_t scale = 0;                // linear scale: length factor 255 - scale
  uint8_t binScale = 0;             // timer halvings per vector, 0-7
  uint8_t intens = 0;               // intensity of the last colour instruction
  uint8_t color = 0;                // colour bits of the last colour instruction
  uint8_t op = 0;                   // instruction kind, 0-7
  uint8_t dvy12 = 0;                // dvy bit 12 at the opcode fetch: 1 scale, 0 colour
  uint8_t intLatch = 0;             // intensity table index for the next vector
  uint16_t timer = 0;               // vector timer start value
  uint8_t halt = 0;                 // the list has executed a halt
  int32_t xpos = 0;                 // beam position, 16.16
  int32_t ypos = 0;
  std::vector<Point> pts;  // the list being built; capacity kept between lists
  bool running = false;    // the generator steps only while set
  Cycle haltAt = 0;        // main-processor cycle at which the halt becomes visible
  Cycle haltRun = 0;       // first processor count whose catch-up runs the halting step
  bool syncHalt = false;   // halt as the processor sees it
  uint64_t clock = 0;      // generator time since the last Go, eighths of a cycle
  Cycle cpuAnchor = 0;     // main-processor cycle of the last Go
  // Receives each finished list: the generator's own buffer, valid only during the call.
  std::function<void(std::span<const Point>)> Frame;
  int Lists = 0;  // lists delivered

  // runFast's bookkeeping, which is ours and not the generator's: a state holds none of it.
  struct FastPath {
    // Worked out from prom at construction (the PROM is fixed after it). Per PROM address: the
    // address of the next step while the halt stays clear and the instruction kind stays; what
    // this step does (kIdle, kLatch0 + latch, kStrobe0 + strobe); how many steps from this one
    // on neither fetch nor strobe (0 when this one acts, at most 255); and the address after
    // those steps.
    std::array<uint8_t, 256> nextAddress{};
    std::array<uint8_t, 256> stepKind{};
    std::array<uint8_t, 256> idleSteps{};
    std::array<uint8_t, 256> idleEnd{};
    // Per 256-byte page of pc: memory the fetches may read straight from (the same bytes read
    // would return), or null to call read. Set by the owner; all null at construction.
    std::array<const uint8_t*, 256> pages{};
  };
  FastPath fast;

  // The generator's state, the list it is building included. The PROM and the tables made
  // from it, the memory it reads and the list's receiver belong to the board.
  template <class Archive>
  void Serialize(Archive& s) {
    s(pc), s(sp), s(dvx), s(dvy), s(stack), s(state), s(scale), s(binScale), s(intens);
    s(color), s(op), s(dvy12), s(intLatch), s(timer), s(halt), s(xpos), s(ypos);
    s.Vector(pts, kMaxPoints);
    s(running), s(haltAt), s(haltRun), s(syncHalt), s(clock), s(cpuAnchor), s(Lists);
    s.Check(sp < 16 && dvx < 0x2000 && dvy < 0x2000 && state < 32 && binScale < 8);
    s.Check(color < 16 && op < 8 && dvy12 < 2 && intLatch < 16 && halt < 2 && Lists >= 0);
  }

  // Back to state 0, halted and seen, scale and colour cleared. List, position, pc and timer
  // stay.
  void Reset();
  // Starts the display list at address 0; delivers the previous list when the processor has
  // seen its halt.
  void Go(Cycle now);
  // Catches up to now; true once the processor's count has reached the halting step.
  bool Halted(Cycle now);
  // The last processor count the generator's clock has reached; a stopped generator stands
  // for every count until the next Go.
  Cycle Stamp() const { return running ? cpuAnchor + clock / 8 : timing::kNever; }
  // Advances the generator until its clock reaches now, or it halts.
  void CatchUp(Cycle now);
  // The first processor count at which Halted gives true, once the halting step has run and
  // until the halt is seen; kNever otherwise (the generator's steps are its own business until
  // then, taken as it is caught up).
  Cycle NextEvent() const { return halt && !syncHalt ? std::max(haltAt, haltRun) : timing::kNever; }
  // CatchUp's loop up to `target` eighths of a cycle: step by step, and the same with the hot
  // fields in registers. The processor catches the generator up every few steps, so CatchUp and
  // Halted are inline and return without a call when there is nothing to run.
  void runReference(uint64_t target);
  void runFast(uint64_t target);

  // One state-machine step.
  void step();
  void latch(uint8_t which, uint8_t d);
  void strobe0();
  void strobe1();
  void strobe2();
  // Returns the step's drawing time in eighths of a cycle; clk is the clock at the step's start.
  uint32_t strobe3(uint64_t clk);
  void timerStep();
  void add(Point p);
  void flush();
};

inline void AVG::CatchUp(Cycle now) {
  if (now <= Stamp()) return;
  const uint64_t target = (now - cpuAnchor) * 8;
  if (Reference) {
    runReference(target);
  } else {
    runFast(target);
  }
}

inline bool AVG::Halted(Cycle now) {
  CatchUp(now);
  // A catch-up always runs the halting step before its count reaches haltRun; the second test
  // only matters when the generator has been run ahead of the processor.
  if (!syncHalt && halt && now >= haltAt && now >= haltRun) syncHalt = true;
  return syncHalt;
}

// The small steps are defined here so that the catch-up's loop takes them without a call.
inline void AVG::latch(uint8_t which, uint8_t d) {
  switch (which) {
    case 1:  // opcode byte
      op = d >> 5;
      dvy = static_cast<uint16_t>((d & 0x1F) << 8);
      dvy12 = (d >> 4) & 1;
      dvx = 0;
      intLatch = 0;
      break;
    case 0: dvy = static_cast<uint16_t>((dvy & 0x1F00) | d); break;
    case 3:
      intLatch = d >> 4;
      dvx = static_cast<uint16_t>((dvx & 0x00FF) | ((d & 0x1F) << 8));
      break;
    case 2: dvx = static_cast<uint16_t>((dvx & 0x1F00) | d); break;
  }
}

inline void AVG::timerStep() {
  // Each step halves the distance to the end of the count: 0x8000 long, 0x100 short.
  timer = static_cast<uint16_t>((timer >> 1) | 0x4000 | ((op & 2) ? 0x0080 : 0));
}

inline void AVG::strobe1() {
  if (op & 4) {
    sp = static_cast<uint8_t>((op & 2) ? (sp + 15) & 15 : (sp + 1) & 15);
    return;
  }
  for (int i = 0; i < binScale; i++) timerStep();
  if (op & 2) timer &= 0x00FF;
}

inline void AVG::strobe2() {
  if (op & 4) {
    pc = (op & 1) ? static_cast<uint16_t>(dvy * 2) : stack[sp & 3];
  } else if (!dvy12) {
    intens = static_cast<uint8_t>(dvy & 0xFF);
    color = static_cast<uint8_t>((dvy >> 8) & 0x0F);
  } else {
    scale = static_cast<uint8_t>(dvy & 0xFF);
    binScale = static_cast<uint8_t>((dvy >> 8) & 7);
  }
}

inline void AVG::add(Point p) {
  if (pts.size() < kMaxPoints) pts.push_back(p);
}

std::unique_ptr<AVG> New(std::span<const uint8_t, 256> statePROM, Mem memRead, void* memUser);

// Converts points to segments in dst's storage (its previous contents are discarded) and
// returns dst. A point of intensity 0 adds no segment but starts the next one.
std::vector<Segment>& Segments(std::span<const Point> pts, std::vector<Segment>& dst);

}  // namespace avg
