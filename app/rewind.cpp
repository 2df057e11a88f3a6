#include "rewind.h"

#include <lz4.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace app {

namespace {

// out = a ^ b over n bytes, 16 at a time (the processor's vector width without wider
// extensions): the states are tens of kilobytes and this runs every tick. out may be a.
void xorTo(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  typedef uint64_t chunk __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    chunk x, y;
    std::memcpy(&x, a + i, 16);
    std::memcpy(&y, b + i, 16);
    x ^= y;
    std::memcpy(out + i, &x, 16);
  }
  if (i + 8 <= n) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
    i += 8;
  }
  for (; i < n; i++) out[i] = uint8_t(a[i] ^ b[i]);
}

void xorInto(uint8_t* a, const uint8_t* b, size_t n) {
  xorTo(a, a, b, n);
}

// A machine state is a 44-byte header and then sections, each a four-byte tag, a 32-bit
// little-endian length and that many bytes. A section whose length changed from one tick to the
// next (the vector generator's list grows as it is drawn) would shift every later byte, and the
// difference of two shifted states is noise; so a state is laid over the one before it section
// by section, each at its own start. Bytes that do not parse so are one piece from the start.
constexpr size_t kStateHeader = 44;
constexpr size_t kSectionHead = 8;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The number of sections, or 0 when the bytes are not a header and sections filling them.
size_t sectionCount(const uint8_t* state, size_t size) {
  if (size < kStateHeader) return 0;
  size_t at = kStateHeader, n = 0;
  while (at < size) {
    if (size - at < kSectionHead) return 0;
    const size_t length = le32(state + at + 4);
    if (length > size - at - kSectionHead) return 0;
    at += kSectionHead + length;
    n++;
  }
  return n;
}

// delta is older XOR newer laid over older's sections (past the end of a shorter newer section,
// older's own bytes); this undoes it in place, given newer. Each section's length is read back as
// soon as its head is undone. False when the record does not fit newer.
bool undoSectionDelta(uint8_t* delta, size_t olderSize, const uint8_t* newer, size_t newerSize) {
  xorInto(delta, newer, kStateHeader);
  size_t o = kStateHeader, n = kStateHeader;
  while (o < olderSize && n < newerSize) {
    if (olderSize - o < kSectionHead) return false;
    xorInto(delta + o, newer + n, kSectionHead);
    const size_t olderPiece = kSectionHead + size_t(le32(delta + o + 4));
    const size_t newerPiece = kSectionHead + size_t(le32(newer + n + 4));
    if (olderPiece > olderSize - o) return false;
    const size_t common = std::min(olderPiece, newerPiece);
    xorInto(delta + o + kSectionHead, newer + n + kSectionHead, common - kSectionHead);
    o += olderPiece;
    n += newerPiece;
  }
  return o == olderSize && n == newerSize;
}

// A difference is mostly zeros: before LZ4 sees it, it is cut to its non-zero words, each run
// of them as a 16-bit count of zero words skipped, a 16-bit count of words, and the words. A run
// header takes no more than the zero word before it, so the runs of n bytes take at most n
// rounded up to words, plus one word.
constexpr size_t kMaxRunWords = 0xFFFF;
constexpr size_t kPlainRunsMax = 16384;  // bytes of runs kept as they are

uint64_t load64(const uint8_t* p) {
  uint64_t x = 0;
  std::memcpy(&x, p, 8);
  return x;
}

void put16(uint8_t* p, size_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

size_t get16(const uint8_t* p) {
  return size_t(p[0]) | size_t(p[1]) << 8;
}

// A stretch of the older state and where its bytes lie in the newer one (paired) or that the
// newer one has no such bytes (its section is shorter).
struct stretch {
  size_t begin = 0, end = 0;
  size_t newerAt = 0;
  bool paired = false;
};
constexpr size_t kMaxStretches = 2 * 64 + 1;

// The older state's stretches laid over the newer's: the header, then each section's common
// part and the older one's remainder. 0 when there are too many sections.
size_t layOver(const uint8_t* older, size_t olderSize, const uint8_t* newer, size_t newerSize,
               stretch* out) {
  size_t k = 0;
  out[k++] = {0, kStateHeader, 0, true};
  size_t o = kStateHeader, n = kStateHeader;
  while (o < olderSize && n < newerSize) {
    if (k + 2 > kMaxStretches) return 0;
    const size_t olderPiece = kSectionHead + le32(older + o + 4);
    const size_t newerPiece = kSectionHead + le32(newer + n + 4);
    const size_t common = std::min(olderPiece, newerPiece);
    out[k++] = {o, o + common, n, true};
    if (olderPiece > common) out[k++] = {o + common, o + olderPiece, 0, false};
    o += olderPiece;
    n += newerPiece;
  }
  return k;
}

// older XOR newer (laid over it as the stretches say), over older's length and then zeros up to
// the next whole word, into work.
void difference(const uint8_t* older, size_t olderSize, const uint8_t* newer,
                const stretch* stretches, size_t count, uint8_t* work) {
  for (size_t k = 0; k < count; k++) {
    const stretch& st = stretches[k];
    if (st.paired) {
      xorTo(work + st.begin, older + st.begin, newer + st.newerAt, st.end - st.begin);
    } else {
      std::memcpy(work + st.begin, older + st.begin, st.end - st.begin);
    }
  }
  std::memset(work + olderSize, 0, (olderSize + 7) / 8 * 8 - olderSize);
}

// The runs of the difference of n bytes in work, written to out. SIZE_MAX when it is too long
// for the runs' counts.
size_t differenceRuns(const uint8_t* work, size_t n, uint8_t* out) {
  const size_t words = (n + 7) / 8;
  if (words > kMaxRunWords) return SIZE_MAX;
  size_t w = 0, o = 0, last = 0;
  for (;;) {
    // Zeros are most of it: four words are looked at at once.
    while (w + 4 <= words && (load64(work + w * 8) | load64(work + w * 8 + 8) |
                              load64(work + w * 8 + 16) | load64(work + w * 8 + 24)) == 0) {
      w += 4;
    }
    while (w < words && load64(work + w * 8) == 0) w++;
    if (w == words) return o;
    const size_t start = w;
    while (w < words && load64(work + w * 8) != 0) w++;
    put16(out + o, start - last);
    put16(out + o + 2, w - start);
    std::memcpy(out + o + 4, work + start * 8, (w - start) * 8);
    o += 4 + (w - start) * 8;
    last = w;
  }
}

// The n bytes of the difference differenceRuns saw, and zeros up to the next whole word. False when
// the runs do not fit n.
bool putBackZeros(const uint8_t* in, size_t size, uint8_t* out, size_t n) {
  const size_t words = (n + 7) / 8;
  std::memset(out, 0, words * 8);
  size_t at = 0, w = 0;
  while (at < size) {
    if (size - at < 4) return false;
    const size_t skip = get16(in + at), run = get16(in + at + 2);
    at += 4;
    if (skip > words - w || run > words - w - skip || run * 8 > size - at) return false;
    w += skip;
    std::memcpy(out + w * 8, in + at, run * 8);
    at += run * 8;
    w += run;
  }
  return true;
}

}  // namespace

rewindStore::rewindStore(size_t capBytes, size_t maxStates) {
  configure(capBytes, maxStates);
}

void rewindStore::configure(size_t capBytes, size_t maxStates) {
  const size_t states = std::max<size_t>(1, maxStates);
  if (capBytes != cap || states != limit) {
    cap = capBytes;
    limit = states;
    // The memory is sized again for the new limits by the next push.
    release();
  }
  clear();
}

void rewindStore::release() {
  clear();
  stateCapacity = 0;
  ring.reset();
  ringSize = 0;
  std::vector<record>().swap(index);
  std::vector<uint8_t>().swap(top);
  std::vector<uint8_t>().swap(work);
  std::vector<uint8_t>().swap(runs);
  std::vector<uint8_t>().swap(packed);
  lz4State.reset();
}

void rewindStore::clear() {
  if (count > 1) measured = double(used) / double(count - 1);
  topSize = 0;
  count = 0;
  first = 0;
  head = tail = 0;
  used = 0;
  sinceKey = 0;
}

size_t rewindStore::allocatedBytes() const {
  size_t n = ringSize + index.capacity() * sizeof(record) + top.capacity() + work.capacity() +
             runs.capacity() + packed.capacity();
  if (lz4State) n += size_t(LZ4_sizeofState());
  return n;
}

double rewindStore::meanRecordBytes() const {
  return count > 1 ? double(used) / double(count - 1) : measured;
}

bool rewindStore::prepare(size_t stateSize) {
  if (stateSize <= stateCapacity && ring) return true;
  release();
  // Room for states larger than this one, should a later one grow (a longer list being drawn
  // makes the vector generator's part larger by ten bytes a point).
  const size_t room = std::max(stateSize + stateSize / 2, stateSize + kGrowthRoom);
  if (room > size_t(LZ4_MAX_INPUT_SIZE)) return false;

  // A difference is worked on in whole words; its runs take a word more at most.
  const size_t words = (room + 7) / 8 * 8, runsRoom = words + 8;
  const size_t bound = size_t(LZ4_compressBound(int(runsRoom)));
  const size_t records = limit - 1;
  const size_t fixed =
      records * sizeof(record) + room + words + runsRoom + bound + size_t(LZ4_sizeofState());
  // The ring must hold at least one record of the worst size, or nothing can be kept.
  if (cap < fixed || cap - fixed < bound) return false;

  index.resize(records);
  top.resize(room);
  work.resize(words);
  runs.resize(runsRoom);
  packed.resize(bound);
  lz4State = std::make_unique_for_overwrite<uint8_t[]>(size_t(LZ4_sizeofState()));
  LZ4_initStream(lz4State.get(), size_t(LZ4_sizeofState()));
  ringSize = cap - fixed;
  // Untouched pages cost nothing: the ring's memory is taken as records fill it.
  ring = std::make_unique_for_overwrite<uint8_t[]>(ringSize);
  stateCapacity = room;
  return true;
}

void rewindStore::dropOldest() {
  const record& r = index[first];
  used -= r.packed;
  first = (first + 1) % index.size();
  count--;
  if (count <= 1) {
    head = tail = 0;
  } else {
    tail = index[first].offset;
  }
}

bool rewindStore::place(size_t bytes, size_t& at) {
  for (;;) {
    const size_t records = count > 0 ? count - 1 : 0;
    if (records == 0) {
      head = tail = 0;
      if (bytes > ringSize) return false;
      at = 0;
      return true;
    }
    // Records fill [tail, head) or, once wrapped, [tail, end) and [0, head).
    const bool wrapped = head <= tail;
    if (!wrapped) {
      if (ringSize - head >= bytes) {
        at = head;
        return true;
      }
      if (tail >= bytes) {
        at = 0;
        return true;
      }
    } else if (tail - head >= bytes) {
      at = head;
      return true;
    }
    dropOldest();
  }
}

bool rewindStore::unpack(const record& r, uint8_t* out) {
  const char* from = reinterpret_cast<const char*>(ring.get() + r.offset);
  if (r.kind == recordKind::whole) {
    return LZ4_decompress_safe(from, reinterpret_cast<char*>(out), int(r.packed), int(r.size)) ==
           int(r.size);
  }
  if (!r.compressed) {
    return putBackZeros(ring.get() + r.offset, r.packed, out, r.size);
  }
  const int n = LZ4_decompress_safe(from, reinterpret_cast<char*>(runs.data()), int(r.packed),
                                    int(runs.size()));
  return n >= 0 && putBackZeros(runs.data(), size_t(n), out, r.size);
}

bool rewindStore::enter(std::span<const uint8_t> state) {
  if (state.empty() || !prepare(state.size())) return false;
  if (count == 0) {
    count = 1;
    return true;
  }
  if (limit == 1) return true;
  if (count == limit) dropOldest();

  // The record for the state that stops being the newest.
  recordKind kind = recordKind::whole;
  const uint8_t* source = top.data();
  size_t length = topSize;
  if (sinceKey + 1 < size_t(kRewindKeyEvery)) {
    const size_t sections = sectionCount(top.data(), topSize);
    std::array<stretch, kMaxStretches> stretches;
    size_t pieces = 0;
    if (sections > 0 && sections == sectionCount(state.data(), state.size())) {
      pieces = layOver(top.data(), topSize, state.data(), state.size(), stretches.data());
      kind = recordKind::sections;
    } else if (topSize == state.size()) {
      stretches[0] = {0, topSize, 0, true};
      pieces = 1;
      kind = recordKind::bytes;
    }
    size_t runsLength = SIZE_MAX;
    if (pieces > 0) {
      difference(top.data(), topSize, state.data(), stretches.data(), pieces, work.data());
      runsLength = differenceRuns(work.data(), topSize, runs.data());
    }
    if (runsLength == SIZE_MAX) {
      kind = recordKind::whole;
    } else {
      source = runs.data();
      length = runsLength;
    }
  }
  // The runs of a tick's changes go in as they are: LZ4 would take a fifth off them for twice
  // the time of all the rest of the capture. One tick in six the list being drawn is another
  // list than the tick before's, with its points' beam times shifted, and its section changes
  // all through (about 9 KB of runs). Whole states, and changes to most of a state (a reset),
  // are compressed.
  const bool compress = kind == recordKind::whole || length > kPlainRunsMax;
  int n = int(length);
  if (compress) {
    // A fast reset instead of clearing the compressor's 16 KB of tables for every record.
    LZ4_stream_t* stream = reinterpret_cast<LZ4_stream_t*>(lz4State.get());
    LZ4_resetStream_fast(stream);
    n = LZ4_compress_fast_continue(stream, reinterpret_cast<const char*>(source),
                                   reinterpret_cast<char*>(packed.data()), int(length),
                                   int(packed.size()), 1);
    source = packed.data();
  }
  size_t at = 0;
  if (n <= 0 || !place(size_t(n), at)) {
    // Not even alone in the ring: the store starts afresh from this state.
    clear();
    count = 1;
    return true;
  }
  std::memcpy(ring.get() + at, source, size_t(n));
  record& r = index[(first + count - 1) % index.size()];
  r.offset = at;
  r.packed = uint32_t(n);
  r.size = uint32_t(topSize);
  r.kind = kind;
  r.compressed = compress;
  head = at + size_t(n);
  if (count == 1) tail = at;
  used += size_t(n);
  sinceKey = kind == recordKind::whole ? 0 : sinceKey + 1;
  count++;
  return true;
}

bool rewindStore::push(std::span<const uint8_t> state) {
  if (!enter(state)) return false;
  if (top.size() < state.size()) top.resize(state.size());
  std::memcpy(top.data(), state.data(), state.size());
  topSize = state.size();
  return true;
}

bool rewindStore::take(std::vector<uint8_t>& state) {
  if (!enter(state)) return false;
  std::swap(top, state);
  // The storage given back to the caller is a state's worth; this one is made as large for
  // the states stepping back unpacks into it (once: the two then go back and forth).
  if (top.capacity() < stateCapacity) top.reserve(stateCapacity);
  topSize = top.size();
  return true;
}

std::span<const uint8_t> rewindStore::newest() const {
  if (count == 0) return {};
  return {top.data(), topSize};
}

bool rewindStore::pop() {
  if (count < 2) return false;
  const size_t slot = (first + count - 2) % index.size();
  const record r = index[slot];
  if (top.size() < r.size) top.resize(r.size);
  // The store wrote every record itself; one that does not unpack or fit can only be a fault
  // here, and gives zeros rather than bytes from elsewhere.
  if (r.kind == recordKind::whole) {
    if (!unpack(r, top.data())) std::memset(top.data(), 0, r.size);
  } else if (r.kind == recordKind::bytes) {
    if (unpack(r, work.data())) {
      xorInto(top.data(), work.data(), r.size);
    } else {
      std::memset(top.data(), 0, r.size);
    }
  } else {
    if (!unpack(r, work.data()) || !undoSectionDelta(work.data(), r.size, top.data(), topSize)) {
      std::memset(work.data(), 0, r.size);
    }
    std::memcpy(top.data(), work.data(), r.size);
  }
  topSize = r.size;
  used -= r.packed;
  count--;
  if (count <= 1) {
    head = tail = 0;
  } else {
    const record& before = index[(first + count - 2) % index.size()];
    head = before.offset + before.packed;
  }
  // The records since the last key are counted again from the one now newest.
  sinceKey = 0;
  for (size_t i = count - 1; i > 0; i--) {
    if (index[(first + i - 1) % index.size()].kind == recordKind::whole) break;
    sinceKey++;
  }
  return true;
}

}  // namespace app
