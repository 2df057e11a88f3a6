// The rewind store on made-up states: every state pushed comes back exactly, newest first, as
// far back as the limits let the store keep; the cap bounds all the memory it takes.
#include "rewind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"

namespace {

using bytes = std::vector<uint8_t>;

// A machine-like run of states: each tick changes a handful of bytes here and there (at most
// changeMax), and every randomEvery-th tick rewrites the whole state with noise, which no
// compressor shrinks.
struct history {
  std::vector<bytes> states;
  uint32_t seed = 12345;
  uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
  history(size_t size, int ticks, uint32_t changeMax, int randomEvery) {
    bytes s(size);
    for (size_t i = 0; i < size; i++) s[i] = uint8_t(i * 7);
    for (int t = 0; t < ticks; t++) {
      if (randomEvery > 0 && t % randomEvery == randomEvery - 1) {
        for (uint8_t& b : s) b = uint8_t(next());
      } else {
        const uint32_t changes = changeMax > 0 ? next() % (changeMax + 1) : 0;
        for (uint32_t c = 0; c < changes; c++) s[next() % size] = uint8_t(next());
      }
      s[t % size] ^= 0x5A;  // no two neighbours alike
      states.push_back(s);
    }
  }
};

bool same(std::span<const uint8_t> a, const bytes& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST(RewindStore, EveryStateHeldComesBackNewestFirstUnderTheCap) {
  struct Case {
    const char* name;
    size_t cap, maxStates, size;
    int ticks;
    uint32_t changeMax;
    int randomEvery;
    size_t wantHeld;  // 0: whatever the cap allows, at least 2
  } cases[] = {
      // Roomy: every state kept, across several key records.
      {"roomy", size_t{16} << 20, 2000, 40000, 1000, 300, 0, 1000},
      // The count limit drops the oldest.
      {"count limit", size_t{16} << 20, 50, 40000, 120, 300, 0, 50},
      // The same past key records, dropping some.
      {"count limit across keys", size_t{64} << 20, 600, 40000, 700, 300, 0, 600},
      // A small cap with noise now and then: the ring wraps and drops records many times.
      {"small cap", size_t{1} << 20, 5000, 40000, 900, 4000, 37, 0},
      // Records of every size, from nothing changed to most of the state changed.
      {"wide spread", size_t{2} << 20, 5000, 20000, 1500, 20000, 0, 0},
      // Only one state allowed: it is always the newest.
      {"one state", size_t{1} << 20, 1, 40000, 10, 300, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const history h(c.size, c.ticks, c.changeMax, c.randomEvery);
    app::rewindStore store(c.cap, c.maxStates);
    for (const bytes& s : h.states) {
      ASSERT_TRUE(store.push(s));
      ASSERT_LE(store.allocatedBytes(), c.cap);
      ASSERT_LE(store.states(), c.maxStates);
      ASSERT_TRUE(same(store.newest(), s));
    }
    const size_t held = store.states();
    if (c.wantHeld > 0) {
      EXPECT_EQ(held, c.wantHeld);
    } else {
      EXPECT_GE(held, 2u);
      EXPECT_LT(held, size_t(c.ticks));  // the cap did drop some
    }
    // Back through every state held, each exactly as it was pushed.
    for (size_t k = 1; k < held; k++) {
      ASSERT_TRUE(store.pop()) << k;
      ASSERT_TRUE(same(store.newest(), h.states[h.states.size() - 1 - k])) << k;
    }
    // The oldest is as far as it goes: popping again changes nothing.
    EXPECT_EQ(store.states(), 1u);
    EXPECT_FALSE(store.pop());
    EXPECT_TRUE(same(store.newest(), h.states[h.states.size() - held]));
  }
}

TEST(RewindStore, PlayingOnAfterSteppingBackBranchesFromThere) {
  const history first(30000, 700, 200, 0);
  const history branch(30000, 400, 900, 0);  // another run, as after letting go of rewind
  app::rewindStore store(size_t{32} << 20, 5000);
  for (const bytes& s : first.states) store.push(s);
  for (int k = 0; k < 450; k++) ASSERT_TRUE(store.pop());  // back to state 249
  ASSERT_TRUE(same(store.newest(), first.states[249]));
  for (const bytes& s : branch.states) store.push(s);
  EXPECT_EQ(store.states(), 250u + 400u);
  for (int k = 398; k >= 0; k--) {
    ASSERT_TRUE(store.pop());
    ASSERT_TRUE(same(store.newest(), branch.states[size_t(k)])) << k;
  }
  for (int k = 249; k >= 0; k--) {
    ASSERT_TRUE(store.pop());
    ASSERT_TRUE(same(store.newest(), first.states[size_t(k)])) << k;
  }
  EXPECT_FALSE(store.pop());
}

TEST(RewindStore, StatesOfAnotherSizeComeBackWithTheirSize) {
  const std::vector<size_t> sizes = {1000, 1000, 1200, 1200, 800, 1200, 1200};
  std::vector<bytes> pushed;
  app::rewindStore store(size_t{1} << 20, 100);
  for (size_t i = 0; i < sizes.size(); i++) {
    bytes s(sizes[i], uint8_t(i + 1));
    s[i] = 0xEE;
    pushed.push_back(s);
    ASSERT_TRUE(store.push(s));
  }
  for (size_t k = pushed.size() - 1; k > 0; k--) {
    ASSERT_TRUE(store.pop());
    ASSERT_TRUE(same(store.newest(), pushed[k - 1])) << k;
  }
}

// States laid out as the machine writes them: a 44-byte header, then sections of a tag, a
// 32-bit length and their bytes. Each tick changes a few bytes in every section, and one section
// in the middle grows (a list being drawn) until it starts again short.
bytes sectioned(int t) {
  const size_t lengths[] = {12000, 4000, size_t(40 * (t % 50)), 2000, 300};
  bytes s(44);
  for (size_t i = 0; i < s.size(); i++) s[i] = uint8_t(i + 1);
  s[30] = uint8_t(t);  // the tick count
  for (size_t k = 0; k < 5; k++) {
    const size_t at = s.size();
    s.resize(at + 8 + lengths[k]);
    std::memcpy(&s[at], "SECT", 4);
    for (int i = 0; i < 4; i++) s[at + 4 + size_t(i)] = uint8_t(lengths[k] >> (8 * i));
    // Bytes no compressor shrinks, the same at the same place tick after tick.
    for (size_t i = 0; i < lengths[k]; i++) {
      s[at + 8 + i] = uint8_t((uint32_t(i + k * 65536) * 2654435761u) >> 24);
    }
    for (int c = 0; c < 6 && lengths[k] > 0; c++) {
      s[at + 8 + (size_t(t) * 97 + size_t(c) * 331) % lengths[k]] ^= uint8_t(t | 1);
    }
  }
  return s;
}

TEST(RewindStore, SectionsThatChangeLengthShiftNothingAfterThem) {
  app::rewindStore store(size_t{8} << 20, 1000);
  std::vector<bytes> pushed;
  for (int t = 0; t < 400; t++) {
    pushed.push_back(sectioned(t));
    ASSERT_TRUE(store.push(pushed.back()));
  }
  // Laid over each other byte for byte, every section after the growing one would differ
  // throughout: some 2300 bytes a tick. Section by section only the changes remain: some 60
  // bytes, each in a word of its own with a run's header.
  EXPECT_LT(store.meanRecordBytes(), 1200.0);
  for (int k = 398; k >= 0; k--) {
    ASSERT_TRUE(store.pop());
    ASSERT_TRUE(same(store.newest(), pushed[size_t(k)])) << k;
  }
  // A state that is no longer made of sections, and one of another number of sections, after
  // sectioned ones: each still comes back.
  bytes plain(20000, 7);
  bytes fewer = sectioned(3);
  fewer.resize(fewer.size() - 308);  // the last section gone
  app::rewindStore mixed(size_t{8} << 20, 100);
  const std::vector<bytes> order = {sectioned(1), sectioned(2), plain,
                                    sectioned(4), fewer,        sectioned(6)};
  for (const bytes& s : order) ASSERT_TRUE(mixed.push(s));
  for (size_t k = order.size() - 1; k > 0; k--) {
    ASSERT_TRUE(mixed.pop());
    ASSERT_TRUE(same(mixed.newest(), order[k - 1])) << k;
  }
}

TEST(RewindStore, ACapTooSmallForOneStateKeepsNothing) {
  app::rewindStore store(10000, 100);
  EXPECT_FALSE(store.push(bytes(40000, 1)));
  EXPECT_EQ(store.states(), 0u);
  EXPECT_TRUE(store.newest().empty());
  EXPECT_FALSE(store.pop());
  EXPECT_LE(store.allocatedBytes(), 10000u);
  // Clearing and releasing leave an empty store that takes states again.
  app::rewindStore roomy(size_t{1} << 20, 100);
  ASSERT_TRUE(roomy.push(bytes(4000, 1)));
  ASSERT_TRUE(roomy.push(bytes(4000, 2)));
  roomy.clear();
  EXPECT_EQ(roomy.states(), 0u);
  roomy.release();
  EXPECT_EQ(roomy.allocatedBytes(), 0u);
  ASSERT_TRUE(roomy.push(bytes(4000, 3)));
  EXPECT_TRUE(same(roomy.newest(), bytes(4000, 3)));
}

TEST(RewindStore, TakingAStateKeepsItAsPushingDoes) {
  // The states as the program hands them over: written into one vector, taken by the store.
  const history h(30000, 500, 400, 90);
  app::rewindStore store(size_t{8} << 20, 1000);
  bytes buffer;
  for (const bytes& s : h.states) {
    buffer.assign(s.begin(), s.end());
    ASSERT_TRUE(store.take(buffer));
    ASSERT_TRUE(same(store.newest(), s));
  }
  for (size_t k = 1; k < h.states.size(); k++) {
    ASSERT_TRUE(store.pop());
    ASSERT_TRUE(same(store.newest(), h.states[h.states.size() - 1 - k])) << k;
  }
  // Once both storages have gone round, taking allocates nothing.
  testsupport::AllocationCounter counter;
  for (int i = 0; i < 50; i++) {
    buffer.assign(h.states[size_t(i)].begin(), h.states[size_t(i)].end());
    store.take(buffer);
  }
  EXPECT_EQ(counter.Count(), 0);
}

TEST(RewindStore, CapturingAndSteppingBackAllocateNothing) {
  const history h(40000, 600, 500, 0);
  app::rewindStore store(size_t{4} << 20, 400);
  store.push(h.states[0]);  // the memory is taken here
  testsupport::AllocationCounter counter;
  for (size_t i = 1; i < h.states.size(); i++) store.push(h.states[i]);
  for (int k = 0; k < 200; k++) store.pop();
  for (size_t i = 0; i < 300; i++) store.push(h.states[i]);
  EXPECT_EQ(counter.Count(), 0);
  EXPECT_EQ(store.states(), 400u);
}

}  // namespace
