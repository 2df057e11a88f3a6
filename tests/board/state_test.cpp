// The state format: the checked-in version-1 state, refusals with their messages, and that a
// refused state leaves the machine exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "assets/roms.h"
#include "board/board.h"
#include "busy_machine.h"
#include "crc_forge.h"
#include "run_program.h"

namespace {

// Header layout: magic 0-7, version 8, payload length 12, set identity 16, cycles 24, ticks 32,
// CRC 40; sections from 44 on, each a tag, a length and the fields.
constexpr size_t kHeader = 44;

uint64_t le(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) v |= uint64_t{b[at + i]} << (8 * i);
  return v;
}

void putLE(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The CRC covers the header's first 40 bytes and the payload; an edit that is to reach the
// sections' checks makes it right again.
void fixCRC(std::vector<uint8_t>& b) {
  std::vector<uint8_t> covered(b.begin(), b.begin() + 40);
  covered.insert(covered.end(), b.begin() + kHeader, b.end());
  putLE(b, 40, testsupport::CRC32(covered), 4);
}

void fixLength(std::vector<uint8_t>& b) {
  putLE(b, 12, b.size() - kHeader, 4);
}

struct Section {
  std::string tag;
  size_t at;      // offset of its tag
  size_t fields;  // offset of its first field
  size_t length;
};

std::vector<Section> sections(const std::vector<uint8_t>& b) {
  std::vector<Section> out;
  for (size_t at = kHeader; at + 8 <= b.size();) {
    const size_t length = le(b, at + 4, 4);
    out.push_back({std::string(b.begin() + at, b.begin() + at + 4), at, at + 8, length});
    at += 8 + length;
  }
  return out;
}

Section section(const std::vector<uint8_t>& b, const std::string& tag) {
  for (const Section& s : sections(b)) {
    if (s.tag == tag) return s;
  }
  ADD_FAILURE() << "no section " << tag;
  return {};
}

// Both processors count a byte of their RAM up in a loop (INC extended, 7 cycles, and BRA, 3),
// with their interrupts masked; every other chip is left alone.
std::unique_ptr<assets::ROMs> counterROMs() {
  auto roms = std::make_unique<assets::ROMs>();
  const uint8_t mainLoop[] = {0x7C, 0x01, 0x00, 0x20, 0xFB};   // INC $0100; BRA
  const uint8_t soundLoop[] = {0x7C, 0x20, 0x00, 0x20, 0xFB};  // INC $2000; BRA
  std::copy(std::begin(mainLoop), std::end(mainLoop), roms->Main.begin() + 0x8000);
  std::copy(std::begin(soundLoop), std::end(soundLoop), roms->Sound.begin() + 0xB000);
  roms->Main[0xFFFE] = 0x80;
  roms->Sound[0xFFFE] = 0xB0;
  return roms;
}

std::vector<uint8_t> readFile(const std::string& path) {
  return testsupport::fileBytes(path);
}

// The counter machine after ten ticks, the last one's samples not taken: 25200 passes of
// 10 cycles on each processor.
std::unique_ptr<board::Board> tenTicks(const assets::ROMs& roms) {
  auto b = board::New(roms);
  b->Reset();
  std::vector<float> samples;
  for (int tick = 0; tick < 10; tick++) {
    if (tick > 0) b->Sound->TakeSamples(samples);
    b->RunTick();
  }
  return b;
}

// A state kept from the first version of the format. A change of the format must either still
// load it (migrating it) or refuse it with the version message: decide here. Version 2 added
// the beam time of each point of the list being built; version 1 is migrated (see
// Version1ListGetsBeamTimes).
TEST(StateFormat, Version1StateStillLoads) {
  const std::vector<uint8_t> v1 = readFile(std::string(DRAVONEK_STATE_DATA) + "/state_v1.bin");
  ASSERT_GT(v1.size(), kHeader) << "tests/board/data/state_v1.bin missing";
  auto roms = counterROMs();
  const auto header = board::Board::PeekState(v1);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Version, 1u);
  EXPECT_EQ(header->Cycles, 10 * board::kTickCycles);
  EXPECT_EQ(header->Ticks, 10u);
  EXPECT_EQ(header->SetIdentity, board::SetIdentityOf(*roms));

  auto b = board::New(*roms);
  ASSERT_EQ(b->LoadState(v1), "");
  // 252000 cycles are 25200 increments: 25200 mod 256 = 112.
  EXPECT_EQ(b->RAM[0x100], 112);
  EXPECT_EQ(b->Sound->RAM[0], 112);
  EXPECT_EQ(b->CPU->Cycles, 252000u);
  EXPECT_EQ(b->Ticks, 10u);
  // The last tick's samples, never taken: 48000 / 60 of them.
  std::vector<float> samples;
  b->Sound->TakeSamples(samples);
  EXPECT_EQ(samples.size(), 800u);

  // The generator has never started, so its list is empty and version 2 writes the same
  // payload: only the version and with it the CRC differ.
  auto fresh = tenTicks(*roms);
  std::vector<uint8_t> now;
  fresh->SaveState(now);
  ASSERT_EQ(now.size(), v1.size());
  EXPECT_EQ(le(now, 8, 4), board::kStateVersion);
  std::vector<uint8_t> asV1 = now;
  putLE(asV1, 8, 1, 4);
  fixCRC(asV1);
  EXPECT_TRUE(asV1 == v1) << "the format changed: migrate version 1 or refuse it, and say so here";
}

// A busy machine in the middle of things: a list half built, speech and samples held.
struct Busy {
  std::unique_ptr<assets::ROMs> roms = bench::busyROMs();
  std::unique_ptr<board::Board> b = board::New(*roms);
  std::vector<uint8_t> state;
  Busy() {
    bench::busyDisplayList(b->RAM);
    b->Reset();
    for (int tick = 0; tick < 30; tick++) {
      b->RunTick();
      std::vector<float> samples;
      b->Sound->TakeSamples(samples);
    }
    b->RunCycles(board::kTickCycles / 3);
    b->SaveState(state);
  }
};

TEST(StateFormat, SameMachineGivesTheSameBytes) {
  Busy one, two;
  std::vector<uint8_t> again;
  one.b->SaveState(again);
  EXPECT_TRUE(again == one.state) << "saving twice";
  EXPECT_TRUE(two.state == one.state) << "two boards run alike";
  // The sections in their order, each exactly as long as its fields.
  std::vector<std::string> tags;
  size_t end = kHeader;
  for (const Section& s : sections(one.state)) {
    tags.push_back(s.tag);
    end = s.fields + s.length;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"MAIN", "CPU0", "MATH", "AVG ", "SND ", "CPU1", "RIOT",
                                            "PKY0", "PKY1", "PKY2", "PKY3", "TMS "}));
  EXPECT_EQ(end, one.state.size());
  // The main processor: nine registers (A, B, DP, CC of 8 bits, X, Y, U, S, PC of 16), the
  // count and seven flags.
  EXPECT_EQ(section(one.state, "CPU0").length, 4u + 10 + 8 + 7);
  const auto header = board::Board::PeekState(one.state);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Cycles, one.b->CPU->Cycles);
  EXPECT_EQ(header->Ticks, 30u);
}

TEST(StateFormat, LoadedStateReplacesEverything) {
  Busy saved;
  // Another machine, elsewhere in its run, in reference mode.
  auto other = board::New(*saved.roms);
  other->UseReference(true);
  other->Reset();
  for (int tick = 0; tick < 7; tick++) other->RunTick();
  other->In.Fire3 = true;
  other->DSW0 = 0x11;
  ASSERT_EQ(other->LoadState(saved.state), "");
  EXPECT_TRUE(other->Reference) << "the mode is the player's, not the state's";
  EXPECT_FALSE(other->In.Fire3);
  EXPECT_EQ(other->DSW0, saved.b->DSW0);
  EXPECT_EQ(other->RAM, saved.b->RAM);
  EXPECT_EQ(other->AVG->pts, saved.b->AVG->pts);
  EXPECT_EQ(other->Sound->Held(), saved.b->Sound->Held());
  std::vector<uint8_t> back;
  other->SaveState(back);
  EXPECT_TRUE(back == saved.state);
}

// The half-built list of a version-1 state (the same fields without the beam times) loads with
// its points in place and times worked out for them; the machine then goes on exactly as the
// one it was saved from, and its later lists carry their own times.
TEST(StateFormat, Version1ListGetsBeamTimes) {
  Busy saved;
  const std::vector<avg::Point>& pts = saved.b->AVG->pts;
  ASSERT_GT(pts.size(), 10u) << "the busy machine should be in the middle of a list";
  // The generator's fields before its list: pc, sp, dvx, dvy, stack, eight state bytes, timer,
  // halt, xpos, ypos; then the count and the points, 14 bytes each in version 2, 10 in 1.
  const Section avgSection = section(saved.state, "AVG ");
  const size_t count = avgSection.fields + 2 + 1 + 2 + 2 + 8 + 8 + 2 + 1 + 4 + 4;
  ASSERT_EQ(le(saved.state, count, 4), pts.size());
  std::vector<uint8_t> v1(saved.state.begin(), saved.state.begin() + count + 4);
  for (size_t i = 0; i < pts.size(); i++) {
    const size_t at = count + 4 + 14 * i;
    ASSERT_EQ(le(saved.state, at + 10, 4), pts[i].Cycle);
    v1.insert(v1.end(), saved.state.begin() + at, saved.state.begin() + at + 10);
  }
  v1.insert(v1.end(), saved.state.begin() + count + 4 + 14 * pts.size(), saved.state.end());
  putLE(v1, avgSection.at + 4, avgSection.length - 4 * pts.size(), 4);
  putLE(v1, 8, 1, 4);
  fixLength(v1);
  fixCRC(v1);

  auto migrated = board::New(*saved.roms);
  ASSERT_EQ(migrated->LoadState(v1), "");
  const std::vector<avg::Point>& got = migrated->AVG->pts;
  ASSERT_EQ(got.size(), pts.size());
  uint32_t last = 0;
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].X, pts[i].X);
    EXPECT_EQ(got[i].Y, pts[i].Y);
    EXPECT_EQ(got[i].Color, pts[i].Color);
    EXPECT_EQ(got[i].Intensity, pts[i].Intensity);
    EXPECT_GE(got[i].Cycle, last) << "in the beam's order";
    last = got[i].Cycle;
  }
  EXPECT_EQ(last, migrated->AVG->clock / 8) << "the last point drawn as the state was saved";

  // Both machines on: the same memories and samples, and from the second list on the same
  // lists, times and all.
  std::vector<std::vector<avg::Point>> lists[2];
  board::Board* boards[2] = {saved.b.get(), migrated.get()};
  for (int k = 0; k < 2; k++) {
    boards[k]->AVG->Frame = [&lists, k](std::span<const avg::Point> p) {
      lists[k].emplace_back(p.begin(), p.end());
    };
  }
  for (int tick = 0; tick < 5; tick++) {
    std::vector<float> samples[2];
    for (int k = 0; k < 2; k++) {
      boards[k]->RunTick();
      boards[k]->Sound->TakeSamples(samples[k]);
    }
    ASSERT_EQ(samples[0], samples[1]);
  }
  EXPECT_EQ(saved.b->RAM, migrated->RAM);
  ASSERT_GE(lists[0].size(), 3u);
  ASSERT_EQ(lists[0].size(), lists[1].size());
  for (size_t i = 1; i < lists[0].size(); i++) EXPECT_EQ(lists[0][i], lists[1][i]) << i;
}

// Every refusal: the message, and the machine loaded into exactly as it was.
TEST(StateFormat, BadStatesAreRefusedAndChangeNothing) {
  Busy busy;
  const std::vector<uint8_t>& good = busy.state;
  const std::string damaged = board::kStateDamaged;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<Case> cases;
  auto edited = [&](const std::string& name, const std::string& message, auto edit) {
    std::vector<uint8_t> b = good;
    edit(b);
    cases.push_back({name, std::move(b), message});
  };
  // Cut short: inside the header, at every section boundary and inside every section.
  for (size_t n : {size_t{0}, size_t{7}, size_t{8}, size_t{20}, kHeader - 1, kHeader}) {
    edited("cut at " + std::to_string(n), damaged, [&](auto& b) { b.resize(n); });
  }
  for (const Section& s : sections(good)) {
    edited("cut before " + s.tag, damaged, [&](auto& b) { b.resize(s.at); });
    edited("cut inside " + s.tag, damaged, [&](auto& b) { b.resize(s.fields + s.length / 2); });
    // The same cuts with the header made to agree: the sections themselves must notice.
    edited("cut inside " + s.tag + ", header fixed", damaged + " (", [&](auto& b) {
      b.resize(s.fields + s.length / 2);
      fixLength(b);
      fixCRC(b);
    });
  }
  edited("one byte more", damaged, [](auto& b) { b.push_back(0); });
  // Flipped bits anywhere: the CRC catches them.
  for (size_t at : {size_t{44}, size_t{100}, good.size() / 2, good.size() - 1}) {
    for (int bit : {0, 7}) {
      edited("bit " + std::to_string(bit) + " of byte " + std::to_string(at), damaged,
             [&](auto& b) { b[at] ^= static_cast<uint8_t>(1u << bit); });
    }
  }
  edited("flipped bit in the cycle count", damaged, [](auto& b) { b[24] ^= 1; });
  edited("flipped bit in the set identity", damaged, [](auto& b) { b[16] ^= 4; });
  edited("wrong magic", damaged, [](auto& b) { b[0] = 'X'; });
  edited("version 0", damaged, [](auto& b) { putLE(b, 8, 0, 4); });
  edited("newer version", board::kStateNewer,
         [](auto& b) { putLE(b, 8, board::kStateVersion + 1, 4); });
  edited("much newer version", board::kStateNewer, [](auto& b) { putLE(b, 8, 0xFFFFFFFF, 4); });
  edited("another set", board::kStateOtherSet, [](auto& b) {
    putLE(b, 16, le(b, 16, 8) ^ 1, 8);
    fixCRC(b);
  });
  edited("payload length past the end", damaged, [](auto& b) { putLE(b, 12, b.size(), 4); });
  edited("header's cycle count not the processor's", damaged, [](auto& b) {
    putLE(b, 24, le(b, 24, 8) + 1, 8);
    fixCRC(b);
  });
  // Lengths and counts that point past the end, reaching the sections' checks.
  const Section snd = section(good, "SND ");
  const Section avg = section(good, "AVG ");
  const Section tms = section(good, "TMS ");
  const Section riot = section(good, "RIOT");
  const Section pokey = section(good, "PKY2");
  const Section cpu = section(good, "CPU1");
  const Section math = section(good, "MATH");
  const Section mainBoard = section(good, "MAIN");
  auto field = [&](const std::string& name, const std::string& part, size_t at, size_t n,
                   uint64_t value) {
    edited(name, damaged + " (" + part + ")", [&](auto& b) {
      putLE(b, at, value, n);
      fixCRC(b);
    });
  };
  field("section length past the end", "main board", mainBoard.at + 4, 4, good.size());
  field("huge section length", "sound board", snd.at + 4, 4, 0xFFFFFFFF);
  field("section length one short", "RIOT", riot.at + 4, 4, riot.length - 1);
  field("section tag", "speech chip", tms.at, 1, 'X');
  // The sound board: RAM (2048), then the count of the samples not yet taken.
  field("huge count of held samples", "sound board", snd.fields + 2048, 4, 0xFFFFFFFF);
  field("held samples past the section", "sound board", snd.fields + 2048, 4,
        le(good, snd.fields + 2048, 4) + 1);
  // The speech chip: now, nextSample, readyAt (8 each), readyArmed, the FIFO (16), head, tail,
  // count, bits.
  field("FIFO count above 16", "speech chip", tms.fields + 43, 1, 17);
  field("FIFO head beyond the FIFO", "speech chip", tms.fields + 41, 1, 16);
  field("FIFO bit position beyond a byte", "speech chip", tms.fields + 44, 1, 8);
  field("bool that is neither 0 nor 1", "speech chip", tms.fields + 24, 1, 2);
  // The generator: pc (2), sp, dvx (2), dvy (2), stack (8), then the state PROM's state.
  field("state outside the state PROM", "vector generator", avg.fields + 15, 1, 0x20);
  field("stack pointer beyond 16", "vector generator", avg.fields + 2, 1, 16);
  // The POKEY: four channels of 12 bytes, AUDCTL, SKCTL, then the polynomial positions.
  field("poly4 position beyond 15", "POKEY 3", pokey.fields + 50, 4, 15);
  field("poly17 position negative", "POKEY 3", pokey.fields + 62, 4, 0xFFFFFFFF);
  field("divider beyond 255", "POKEY 3", pokey.fields + 2 + 4, 4, 256);
  // The mathbox: RAM (4096), then the microprogram address.
  field("microprogram address beyond 1023", "mathbox", math.fields + 4096, 2, 1024);
  // The RIOT: RAM (128), four port registers, PA7 level.
  field("PA7 level 2", "RIOT", riot.fields + 132, 1, 2);
  // Then PA7's edge, four interrupt bools, the prescale (4), spinning and the next crossing,
  // which is never before count 1.
  field("timer crossing at count 0", "RIOT", riot.fields + 143, 8, 0);
  // The sound processor's count (after 4 + 10 bytes of registers) far from the main one's.
  field("sound processor far ahead", "sound processor", cpu.fields + 14, 8,
        le(good, cpu.fields + 14, 8) + (uint64_t{1} << 21));
  // The main board: RAM, RAM2, NVRAM, then the held inputs.
  field("NVRAM cell wider than four bits", "main board", mainBoard.fields + 12288 + 2048, 1, 0x10);

  std::vector<uint8_t> before, after;
  busy.b->SaveState(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = busy.b->LoadState(c.bytes);
    if (c.message.back() == '(') {
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    busy.b->SaveState(after);
    ASSERT_TRUE(after == before) << "a refused state changed the machine";
  }
  // And the machine still runs on as it would have.
  Busy untouched;
  busy.b->RunTick();
  untouched.b->RunTick();
  busy.b->SaveState(before);
  untouched.b->SaveState(after);
  EXPECT_TRUE(after == before);
}

// Save, run on, load back: what run-ahead and rewind do every tick. Once the buffers have held a
// state, none of it allocates.
TEST(StateFormat, SavingAndLoadingAllocateNothingInSteadyState) {
  Busy busy;
  std::vector<uint8_t> state;
  std::vector<float> samples;
  samples.reserve(4096);
  auto round = [&] {
    busy.b->SaveState(state);
    busy.b->RunTick();
    samples.clear();
    busy.b->Sound->TakeSamples(samples);
    EXPECT_EQ(busy.b->LoadState(state), "");
  };
  for (int i = 0; i < 3; i++) round();
  testsupport::AllocationCounter counter;
  for (int i = 0; i < 20; i++) round();
  EXPECT_EQ(counter.Count(), 0);
}

TEST(StateFormat, PeekStateNeedsAWholeHeader) {
  Busy busy;
  std::vector<uint8_t> b = busy.state;
  EXPECT_TRUE(board::Board::PeekState(std::span(b).first(kHeader)));
  EXPECT_FALSE(board::Board::PeekState(std::span(b).first(kHeader - 1)));
  b[3] ^= 0x20;
  EXPECT_FALSE(board::Board::PeekState(b));
}

}  // namespace
