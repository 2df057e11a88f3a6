#include "rewind.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

namespace app {

namespace {

// a ^= b over n bytes, eight at a time: the states are tens of kilobytes and this runs every tick.
void xorInto(uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(a + i, &x, 8);
  }
  for (; i < n; i++) a[i] = uint8_t(a[i] ^ b[i]);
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
  std::vector<uint8_t>().swap(packed);
  lz4State.reset();
}

void rewindStore::clear() {
  topSize = 0;
  count = 0;
  first = 0;
  head = tail = 0;
  used = 0;
  sinceKey = 0;
}

size_t rewindStore::allocatedBytes() const {
  size_t n = ringSize + index.capacity() * sizeof(record) + top.capacity() + work.capacity() +
             packed.capacity();
  if (lz4State) n += size_t(LZ4_sizeofState());
  return n;
}

double rewindStore::meanRecordBytes() const {
  return count > 1 ? double(used) / double(count - 1) : 0.0;
}

bool rewindStore::prepare(size_t stateSize) {
  if (stateSize <= stateCapacity && ring) return true;
  release();
  // Room for states half as large again, should a later one grow.
  const size_t room = stateSize + stateSize / 2;
  if (room > size_t(LZ4_MAX_INPUT_SIZE)) return false;

  const size_t bound = size_t(LZ4_compressBound(int(room)));
  const size_t records = limit - 1;
  const size_t fixed = records * sizeof(record) + 2 * room + bound + size_t(LZ4_sizeofState());
  // The ring must hold at least one record of the worst size, or nothing can be kept.
  if (cap < fixed || cap - fixed < bound) return false;

  index.resize(records);
  top.resize(room);
  work.resize(room);
  packed.resize(bound);
  lz4State = std::make_unique_for_overwrite<uint8_t[]>(size_t(LZ4_sizeofState()));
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

void rewindStore::unpack(const record& r, uint8_t* out) {
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(ring.get() + r.offset),
                                    reinterpret_cast<char*>(out), int(r.packed), int(r.size));
  // The store wrote every record itself; a short one can only mean a fault in this file.
  if (n != int(r.size)) std::memset(out, 0, r.size);
}

bool rewindStore::push(std::span<const uint8_t> state) {
  if (state.empty() || !prepare(state.size())) return false;
  if (count == 0) {
    std::memcpy(top.data(), state.data(), state.size());
    topSize = state.size();
    count = 1;
    return true;
  }
  if (limit == 1) {
    std::memcpy(top.data(), state.data(), state.size());
    topSize = state.size();
    return true;
  }
  if (count == limit) dropOldest();

  // The record for the state that stops being the newest.
  const bool key = sinceKey + 1 >= size_t(kRewindKeyEvery) || topSize != state.size();
  const uint8_t* source = top.data();
  if (!key) {
    std::memcpy(work.data(), top.data(), topSize);
    xorInto(work.data(), state.data(), topSize);
    source = work.data();
  }
  const int n = LZ4_compress_fast_extState(lz4State.get(), reinterpret_cast<const char*>(source),
                                           reinterpret_cast<char*>(packed.data()), int(topSize),
                                           int(packed.size()), 1);
  size_t at = 0;
  if (n <= 0 || !place(size_t(n), at)) {
    clear();
    return push(state);
  }
  std::memcpy(ring.get() + at, packed.data(), size_t(n));
  record& r = index[(first + count - 1) % index.size()];
  r.offset = at;
  r.packed = uint32_t(n);
  r.size = uint32_t(topSize);
  r.key = key;
  head = at + size_t(n);
  if (count == 1) tail = at;
  used += size_t(n);
  sinceKey = key ? 0 : sinceKey + 1;
  count++;

  std::memcpy(top.data(), state.data(), state.size());
  topSize = state.size();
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
  if (r.key) {
    unpack(r, top.data());
  } else {
    unpack(r, work.data());
    xorInto(top.data(), work.data(), r.size);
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
    if (index[(first + i - 1) % index.size()].key) break;
    sinceKey++;
  }
  return true;
}

}  // namespace app
