// Continuation: a machine saved at some moment and loaded into a fresh board must go on exactly
// as the machine that never stopped: the same samples (as bit patterns), the same display
// lists, the same memories and processors. The save points are found by watching the running
// machine for the moments that are hardest to get right: a display list half built, a phrase
// half spoken, a mathbox run under way, the RIOT's timer counting, the sound processor just
// reset, the processors inside a wait loop that the fast mode counts off.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "board/board.h"
#include "busy_machine.h"

namespace {

// The machine is driven in chunks of a sixtieth of a tick; inputs change at tick starts and the
// samples are taken at tick ends. A loaded machine is driven by the same rule from the chunk it
// was saved in, so both see exactly the same calls.
constexpr uint64_t kChunksPerTick = 60;
constexpr uint64_t kChunk = board::kTickCycles / kChunksPerTick;

void applyInputs(board::Board& b, uint64_t tick) {
  b.In.Coin1 = tick % 90 >= 30 && tick % 90 < 36;
  b.In.Fire1 = tick % 40 >= 20;
  b.In.Fire2 = tick % 55 >= 50;
  b.In.YokeX = static_cast<uint8_t>(0x80 + ((tick * 7) % 96) - 48);
  b.In.YokeY = static_cast<uint8_t>(0x80 - ((tick * 5) % 80) + 40);
}

// What the machine shows the outside and holds, independently of its state bytes.
struct Snapshot {
  std::vector<uint8_t> memories;
  std::vector<uint64_t> registers;
};

void expectSame(const Snapshot& x, const Snapshot& y) {
  EXPECT_EQ(x.memories, y.memories);
  EXPECT_EQ(x.registers, y.registers);
}

// The generator and the random numbers are caught up lazily: they are looked at as of now.
Snapshot snapshot(board::Board& b) {
  b.AVG->CatchUp(b.CPU->Cycles);
  b.Math->CatchUp(b.CPU->Cycles);
  Snapshot s;
  auto keep = [&](const auto& mem) { s.memories.insert(s.memories.end(), mem.begin(), mem.end()); };
  keep(b.RAM);
  keep(b.RAM2);
  keep(b.NVRAM);
  keep(b.Math->RAM);
  keep(b.Sound->RAM);
  keep(b.Sound->RIOT->RAM);
  for (const m6809::CPU* c : {b.CPU.get(), b.Sound->CPU.get()}) {
    s.registers.insert(s.registers.end(), {c->A, c->B, c->DP, c->CC, c->X, c->Y, c->U, c->S, c->PC,
                                           c->Cycles, c->IRQ, c->FIRQ, c->Waiting});
  }
  s.registers.insert(s.registers.end(),
                     {b.nextIRQ, b.nextAVG, b.Math->lfsr, b.AVG->pc, b.AVG->state,
                      b.Sound->TMS->nextSample, b.Sound->TMS->fifoCount, b.Ticks});
  return s;
}

struct Run {
  std::unique_ptr<board::Board> b;
  uint64_t chunk = 0;                                               // chunks run so far
  std::vector<std::vector<uint32_t>> takes;                         // samples taken, per tick end
  std::vector<std::pair<uint64_t, std::vector<avg::Point>>> lists;  // chunk of delivery, list

  Run(const Run&) = delete;  // the list receiver holds on to this
  Run(const assets::ROMs& roms, bool reference, bool busyList) : b(board::New(roms)) {
    if (busyList) bench::busyDisplayList(b->RAM);
    b->UseReference(reference);
    b->AVG->Frame = [this](std::span<const avg::Point> pts) {
      lists.emplace_back(chunk, std::vector<avg::Point>(pts.begin(), pts.end()));
    };
    b->Reset();
  }
  void step() {
    if (chunk % kChunksPerTick == 0) applyInputs(*b, chunk / kChunksPerTick);
    b->RunCycles(kChunk);
    chunk++;
    if (chunk % kChunksPerTick == 0) {
      b->Ticks++;
      std::vector<float> samples;
      b->Sound->TakeSamples(samples);
      std::vector<uint32_t> bits(samples.size());
      std::memcpy(bits.data(), samples.data(), samples.size() * sizeof(float));
      takes.push_back(std::move(bits));
    }
  }
};

struct SavePoint {
  const char* name;
  std::function<bool(const board::Board&)> at;
  // Done once to the running machine before looking, when the moment is made rather than met.
  std::function<void(board::Board&)> make = nullptr;
};

// The main processor's write to the sound reset, then a few of the sound processor's first
// instructions after it.
void resetSound(board::Board& b) {
  b.Write(0x46E0, 0);
  b.RunCycles(40);
}

const std::vector<SavePoint>& savePoints() {
  static const std::vector<SavePoint> points = {
      {"tick boundary", [](const board::Board&) { return true; }},
      {"display list half built",
       [](const board::Board& b) {
         return b.AVG->running && !b.AVG->halt && b.AVG->pts.size() > 20;
       }},
      {"phrase half spoken",
       [](const board::Board& b) { return b.Sound->TMS->TALKD && b.Sound->TMS->fifoCount > 2; }},
      {"mathbox run under way",
       [](const board::Board& b) { return b.Math->Running(b.CPU->Cycles); }},
      {"RIOT timer counting",
       [](const board::Board& b) { return b.Sound->RIOT->ieTimer && !b.Sound->RIOT->spinning; }},
      {"sound reset under way", [](const board::Board&) { return true; }, resetSound},
      {"main processor in a counted-off wait loop",
       [](const board::Board& b) { return b.Idle.repeats && b.Idle.Skipped > 0; }},
      {"sound processor in a counted-off wait loop",
       [](const board::Board& b) { return b.Sound->Idle.Spinning(*b.Sound->CPU); }},
  };
  return points;
}

// Runs the machine in `mode`, looks for each save point in turn from tick `from` on, and at each
// one found continues a copy loaded from the state, in each of `loadModes`, for `ticks` ticks
// against the run that never stopped. `found` lists the save points found.
void checkContinuation(const assets::ROMs& roms, bool busyList, bool mode,
                       std::vector<bool> loadModes, uint64_t from, uint64_t ticks,
                       std::vector<std::string>& found) {
  Run a(roms, mode, busyList);
  while (a.chunk < from * kChunksPerTick) a.step();
  found.clear();
  std::vector<uint8_t> state;
  std::vector<std::pair<uint64_t, const SavePoint*>> made;
  for (const SavePoint& point : savePoints()) {
    if (point.make) {
      point.make(*a.b);
      made.emplace_back(a.chunk, &point);
    }
    // Look for the moment within a few seconds; not every program has every one.
    const uint64_t limit = a.chunk + 200 * kChunksPerTick;
    while (a.chunk < limit && !point.at(*a.b)) a.step();
    if (a.chunk >= limit) continue;
    found.push_back(point.name);
    SCOPED_TRACE(point.name);
    const uint64_t saved = a.chunk;
    const size_t takesAtSave = a.takes.size();
    const size_t listsAtSave = a.lists.size();
    a.b->SaveState(state);
    std::vector<std::unique_ptr<Run>> loaded;
    for (bool loadMode : loadModes) {
      Run& r = *loaded.emplace_back(std::make_unique<Run>(roms, loadMode, false));
      ASSERT_EQ(r.b->LoadState(state), "");
      r.chunk = saved;
    }
    const uint64_t end = saved + ticks * kChunksPerTick;
    while (a.chunk < end) a.step();
    for (size_t k = 0; k < loaded.size(); k++) {
      SCOPED_TRACE(loadModes[k] ? "continued in reference mode" : "continued in fast mode");
      Run& r = *loaded[k];
      while (r.chunk < end) r.step();
      ASSERT_EQ(r.takes.size(), a.takes.size() - takesAtSave);
      for (size_t t = 0; t < r.takes.size(); t++) {
        ASSERT_EQ(r.takes[t], a.takes[takesAtSave + t]) << "samples of tick end " << t;
      }
      ASSERT_EQ(r.lists.size(), a.lists.size() - listsAtSave);
      for (size_t i = 0; i < r.lists.size(); i++) {
        ASSERT_EQ(r.lists[i], a.lists[listsAtSave + i]) << "list " << i;
      }
      expectSame(snapshot(*r.b), snapshot(*a.b));
      std::vector<uint8_t> mine, theirs;
      r.b->SaveState(mine);
      a.b->SaveState(theirs);
      EXPECT_TRUE(mine == theirs) << "the states at the end differ";
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Saving changed nothing for the machine that was saved: it gave what a machine that never
  // was saved gives.
  Run never(roms, mode, busyList);
  for (auto [chunk, point] : made) {
    while (never.chunk < chunk) never.step();
    point->make(*never.b);
  }
  while (never.chunk < a.chunk) never.step();
  ASSERT_EQ(never.takes, a.takes);
  ASSERT_EQ(never.lists, a.lists);
  expectSame(snapshot(*never.b), snapshot(*a.b));
}

TEST(StateContinuation, BusyProgramsAtEverySavePoint) {
  auto roms = bench::busyROMs();
  std::vector<std::string> found;
  // Fast saves continued in both modes, then reference saves continued in the fast mode.
  checkContinuation(*roms, true, false, {false, true}, 20, 12, found);
  EXPECT_EQ(found.size(), 7u) << ::testing::PrintToString(found);
  checkContinuation(*roms, true, true, {false}, 9, 6, found);
  EXPECT_EQ(found.size(), 5u) << ::testing::PrintToString(found);
}

TEST(StateContinuation, WaitLoopProgramsAtEverySavePoint) {
  auto roms = bench::waitLoopROMs();
  std::vector<std::string> found;
  checkContinuation(*roms, true, false, {false, true}, 15, 12, found);
  EXPECT_EQ(found.size(), 8u) << ::testing::PrintToString(found);
  checkContinuation(*roms, true, true, {false}, 5, 6, found);
  EXPECT_EQ(found.size(), 6u) << ::testing::PrintToString(found);
}

#ifdef DRAVONEK_CARTRIDGE
TEST(StateContinuation, TestCartridgeAtEverySavePoint) {
  const std::string zip = DRAVONEK_CARTRIDGE;
  ASSERT_TRUE(std::filesystem::exists(zip)) << zip << " not built";
  assets::LoadResult loaded = assets::Load({zip});
  ASSERT_TRUE(loaded.roms) << "incomplete set in " << zip;
  std::vector<std::string> found;
  checkContinuation(*loaded.roms, false, false, {false, true}, 30, 20, found);
  EXPECT_EQ(found.size(), 8u) << ::testing::PrintToString(found);
  checkContinuation(*loaded.roms, false, true, {false}, 30, 6, found);
  EXPECT_EQ(found.size(), 6u) << ::testing::PrintToString(found);
}
#endif

}  // namespace
