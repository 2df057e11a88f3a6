// The rewind store: the machine's state at the start of every tick, kept under a memory cap so
// that holding the rewind key can walk back through the last minutes of play.
//
// The newest state is kept whole; every older one is a record in a byte ring: the state XORed
// with the one after it (a change of a few hundred bytes a tick leaves long runs of zeros), kept
// as its runs of non-zero words, LZ4 compressed when they are many. A machine state's sections are
// laid over each other one by one, so that a section that grew (the list being drawn) shifts none
// after it. Every kKeyEvery records a key record holds its state whole (compressed), so that no
// record depends on more than a key's worth of neighbours. Stepping back undoes one record from the
// newest state; a full ring drops its oldest records. All memory is taken when the first state
// arrives, with room for larger states (one larger still starts the store afresh); capturing and
// stepping back allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace app {

inline constexpr size_t kRewindCapDefault = size_t{64} << 20;  // bytes
inline constexpr int kRewindKeyEvery = 300;                    // records: a key every 5 s of play
// Room kept for states longer than the first one: about 6500 points more in the list being drawn.
inline constexpr size_t kGrowthRoom = size_t{64} << 10;  // bytes

class rewindStore {
 public:
  // capBytes bounds everything the store allocates (ring, newest state, work buffers, the
  // record index); maxStates bounds the states held (the rewind length in ticks, at least 1).
  explicit rewindStore(size_t capBytes = kRewindCapDefault, size_t maxStates = 120 * 60);
  rewindStore(const rewindStore&) = delete;
  rewindStore& operator=(const rewindStore&) = delete;

  // Changes the limits; the states held are forgotten.
  void configure(size_t capBytes, size_t maxStates);
  // Forgets every state (the memory stays taken).
  void clear();
  // Forgets every state and gives the memory back (taken again by the next push).
  void release();

  // Takes a state as the newest. False when a state this size cannot fit under the cap at all
  // (the store is then empty).
  bool push(std::span<const uint8_t> state);
  // The same without copying the state: the vector's storage is swapped with the store's, and
  // the vector comes back holding bytes of no use, its storage ready for the next state.
  bool take(std::vector<uint8_t>& state);
  // The newest state; empty when none is held.
  std::span<const uint8_t> newest() const;
  // Drops the newest state, making the one before it the newest. False (nothing changes) when
  // fewer than two states are held: the oldest state is as far back as the store goes.
  bool pop();

  size_t states() const { return count; }
  size_t capBytes() const { return cap; }
  size_t maxStates() const { return limit; }
  // Bytes the store has taken (fixed once the first state arrived): never more than capBytes().
  size_t allocatedBytes() const;
  // Bytes of the ring its records fill.
  size_t recordBytes() const { return used; }
  // Mean bytes per record held (with none, as last measured; 0 before any): what a second of
  // rewind costs, over 60.
  double meanRecordBytes() const;

 private:
  enum class recordKind : uint8_t {
    whole,     // the state itself
    bytes,     // XORed with the next, byte for byte (states of the same length)
    sections,  // XORed with the next section by section, each at its own start
  };
  struct record {
    size_t offset = 0;    // in the ring
    uint32_t packed = 0;  // compressed length
    uint32_t size = 0;    // the state's length
    recordKind kind = recordKind::whole;
    bool compressed = false;  // LZ4, or a difference's runs as they are
  };
  bool prepare(size_t stateSize);
  // push and take up to storing the new state: the record of the newest state so far.
  bool enter(std::span<const uint8_t> state);
  void dropOldest();
  bool place(size_t bytes, size_t& at);
  bool unpack(const record& r, uint8_t* out);

  size_t cap = 0, limit = 0;
  // Memory, sized by prepare.
  size_t stateCapacity = 0;         // largest state the buffers take
  std::unique_ptr<uint8_t[]> ring;  // records, oldest first from the tail
  size_t ringSize = 0;
  std::vector<record> index;            // ring of record descriptors
  std::vector<uint8_t> top;             // the newest state, whole
  std::vector<uint8_t> work;            // XOR of two states / unpacked record, in whole words
  std::vector<uint8_t> runs;            // a difference's non-zero runs
  std::vector<uint8_t> packed;          // one compressed record before it goes in
  std::unique_ptr<uint8_t[]> lz4State;  // the compressor's tables
  // Contents.
  size_t topSize = 0;
  size_t count = 0;           // states held: the records plus the newest
  size_t first = 0;           // index slot of the oldest record
  size_t head = 0, tail = 0;  // ring: next write position, oldest record's position
  size_t used = 0;            // ring bytes in records (the gap a wrap leaves included)
  size_t sinceKey = 0;        // records since the last key
  double measured = 0;        // the mean record before the last clear
};

}  // namespace app
