/*
 * Converts between the bytes of a recording file and a recording value. Read walks the chunks
 * behind the magic, checks each CRC before it interprets a payload, and passes input blocks to
 * readBlock, which extends the changes, the tick count and the checkpoints together; encode goes
 * the other way, with one input block per checkpoint. Decoding runs through cursor, whose bad flag
 * stays set, so several fields can be read and checked once. The helpers in bytes also serve the
 * live writer and the player, so a change to them changes the format for all.
 */
#include "recording.h"

#include <zlib.h>

#include <cstring>

#include "recording_bytes.h"

namespace app::recording {

namespace bytes {

// Relies on the enum's order: the byte-wide inputs come last, so a new on/off input has to go
// before kYokeX.
bool isValueBit(int bit) {
  return bit >= kYokeX;
}

// Little-endian numbers and LEB128 counts.
void putU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8));
}
void putU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(x >> (8 * i)));
}
void putU64(std::vector<uint8_t>& v, uint64_t x) {
  for (int i = 0; i < 8; i++) v.push_back(uint8_t(x >> (8 * i)));
}
// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02.
// Zero still takes one byte.
void putVarint(std::vector<uint8_t>& v, uint64_t x) {
  while (x >= 0x80) {
    v.push_back(uint8_t(x | 0x80));
    x >>= 7;
  }
  v.push_back(uint8_t(x));
}

uint32_t crcOf(const uint8_t* p, size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    // zlib takes the length as a uInt, so a longer span is fed in pieces of at most 1 GB; casting
    // n directly could drop its high bits.
    const uInt part = n > (1u << 30) ? (1u << 30) : uInt(n);
    c = crc32(c, p, part);
    p += part, n -= part;
  }
  return uint32_t(c);
}

// Reads from a byte span; every read past the end sets bad and yields zeros.
struct cursor {
  std::span<const uint8_t> b;
  size_t at = 0;
  bool bad = false;
  // Cannot wrap, because u8 alone moves at and stops at the end of the span.
  size_t left() const { return b.size() - at; }
  uint8_t u8() {
    if (at >= b.size()) {
      bad = true;
      return 0;
    }
    return b[at++];
  }
  uint64_t little(int n) {
    uint64_t x = 0;
    for (int i = 0; i < n; i++) x |= uint64_t(u8()) << (8 * i);
    return x;
  }
  uint64_t varint() {
    uint64_t x = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t byte = u8();
      if (bad) return 0;
      // The tenth byte may only hold the top bit.
      if (shift == 63 && byte > 1) break;
      x |= uint64_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return x;
    }
    bad = true;
    return 0;
  }
};

uint8_t inputValue(const tickInputs& t, int bit) {
  const board::Inputs& in = t.In;
  switch (bit) {
    case kCoin1: return in.Coin1;
    case kCoin2: return in.Coin2;
    case kService: return in.Service;
    case kTilt: return in.Tilt;
    case kTest: return in.Test;
    case kFire1: return in.Fire1;
    case kFire2: return in.Fire2;
    case kFire3: return in.Fire3;
    case kFire4: return in.Fire4;
    case kDiagStep: return in.DiagStep;
    case kYokeX: return in.YokeX;
    case kYokeY: return in.YokeY;
    case kDSW0: return t.DSW0;
    // Every bit not named above lands here, so callers keep bit below kInputBits.
    default: return t.DSW1;
  }
}

void setInputValue(tickInputs& t, int bit, uint8_t v) {
  board::Inputs& in = t.In;
  switch (bit) {
    case kCoin1: in.Coin1 = v != 0; break;
    case kCoin2: in.Coin2 = v != 0; break;
    case kService: in.Service = v != 0; break;
    case kTilt: in.Tilt = v != 0; break;
    case kTest: in.Test = v != 0; break;
    case kFire1: in.Fire1 = v != 0; break;
    case kFire2: in.Fire2 = v != 0; break;
    case kFire3: in.Fire3 = v != 0; break;
    case kFire4: in.Fire4 = v != 0; break;
    case kDiagStep: in.DiagStep = v != 0; break;
    case kYokeX: in.YokeX = v; break;
    case kYokeY: in.YokeY = v; break;
    case kDSW0: t.DSW0 = v; break;
    default: t.DSW1 = v; break;
  }
}

// One tick's entry of an INPT chunk: the gap from the smallest tick the entry may have, the
// mask, then the values of the byte-wide inputs in bit order.
void putChange(std::vector<uint8_t>& v, uint64_t gap, uint64_t mask,
               const std::array<uint8_t, kInputBits>& values) {
  putVarint(v, gap);
  putVarint(v, mask);
  // On/off inputs get no byte, since a set mask bit already says they flipped. With kFire1 and
  // kYokeX changed the mask is 32 + 1024 = 1056, and a single value byte follows it.
  for (int bit = kYokeX; bit < kInputBits; bit++) {
    if (mask & (1u << bit)) v.push_back(values[bit]);
  }
}

void putHeader(std::vector<uint8_t>& v, const header& h) {
  putU16(v, h.FormatVersion);
  // The length is stored in one byte; a longer version text would wrap it and shift every later
  // field for the reader.
  const std::string version = h.ProgramVersion.substr(0, 255);
  v.push_back(uint8_t(version.size()));
  v.insert(v.end(), version.begin(), version.end());
  putU64(v, h.ROMSet);
  v.push_back(h.DSW0);
  v.push_back(h.DSW1);
  v.insert(v.end(), h.NVRAM.begin(), h.NVRAM.end());
}

void frameChunk(std::vector<uint8_t>& out, const char type[4], std::span<const uint8_t> payload) {
  // out usually holds earlier chunks already, so the CRC has to start at this chunk's type and not
  // at the front.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  putU32(out, uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  putU32(out, crcOf(out.data() + start, out.size() - start));
}

// The state the first change is measured against; the writer begins from the same values, and the
// player flips on/off inputs from here.
tickInputs startInputs(const header& h) {
  tickInputs t;
  t.DSW0 = h.DSW0;
  t.DSW1 = h.DSW1;
  return t;
}

}  // namespace bytes

using namespace bytes;

namespace {

std::string damaged(const std::string& why) {
  return "damaged recording: " + why;
}

// One INPT chunk's payload into r; false with the reason in error.
bool readBlock(std::span<const uint8_t> payload, recording& r, std::string& error) {
  cursor c{payload};
  const uint64_t first = c.varint();
  const uint64_t count = c.varint();
  // Blocks must join without gap or overlap, so each starts at the tick count reached so far.
  if (c.bad || first != r.Ticks || count == 0 || count > kBlockTicks) {
    error = damaged("an input block out of order at tick " + std::to_string(r.Ticks));
    return false;
  }
  if (c.left() < 8) {
    error = damaged("an input block without its state hash");
    return false;
  }
  // The last 8 bytes are kept out of this span, so a malformed entry runs into bad instead of
  // consuming the hash.
  cursor entries{payload.subspan(c.at, c.left() - 8)};
  cursor tail{payload.subspan(payload.size() - 8)};
  uint64_t next = 0;  // smallest offset the next change may have
  while (entries.left() > 0) {
    const uint64_t gap = entries.varint();
    const uint64_t mask = entries.varint();
    // next never exceeds count, so the subtraction cannot wrap, while adding a huge gap to next
    // first could. A gap equal to count - next passes here and is refused by the offset check.
    if (entries.bad || gap > count - next || mask == 0 || mask >= (1u << kInputBits)) {
      error = damaged("a bad input change in the block at tick " + std::to_string(first));
      return false;
    }
    const uint64_t offset = next + gap;
    if (offset >= count) {
      error = damaged("an input change past its block at tick " + std::to_string(first));
      return false;
    }
    change ch;
    ch.Tick = first + offset;
    ch.Mask = uint16_t(mask);
    for (int bit = 0; bit < kInputBits; bit++) {
      // Values are read in the bit order putChange wrote them. The 1 for an on/off input only
      // marks a change: the player inverts its current value instead of using it.
      if (mask & (1u << bit)) ch.Values[bit] = isValueBit(bit) ? entries.u8() : 1;
    }
    if (entries.bad) {
      error = damaged("an input change cut short at tick " + std::to_string(ch.Tick));
      return false;
    }
    r.Changes.push_back(ch);
    // Gaps count from the tick after the last change, which keeps ticks strictly rising. In a
    // block starting at 120, gaps 5 and 0 give ticks 125 and 126.
    next = offset + 1;
  }
  r.Ticks = first + count;
  r.Checkpoints.push_back(checkpoint{r.Ticks, tail.little(8)});
  return true;
}

}  // namespace

bool tickInputs::operator==(const tickInputs& o) const {
  for (int bit = 0; bit < kInputBits; bit++) {
    if (inputValue(*this, bit) != inputValue(o, bit)) return false;
  }
  return true;
}

// Passing one call's result as the next call's seed hashes the pieces as if they were joined. The
// product wraps modulo 2^64, as FNV expects.
uint64_t hashBytes(std::span<const uint8_t> bytes, uint64_t seed) {
  uint64_t h = seed;
  for (uint8_t x : bytes) {
    h ^= x;
    h *= 0x100000001B3ull;
  }
  return h;
}

readResult Read(std::span<const uint8_t> bytes) {
  readResult out;
  // why is taken by value because one caller passes out.Error itself.
  auto fail = [&](std::string why) {
    out.Recording.reset();
    out.Error = std::move(why);
    return out;
  };
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return fail("not a recording (no recording's first bytes)");
  }
  if (bytes.size() > kMaxFile) return fail("recording too large");
  recording r;
  bool haveHead = false, haveState = false;
  size_t at = sizeof kMagic;
  while (at < bytes.size()) {
    // Also guards the length check below, whose subtraction would wrap with fewer than kChunkFrame
    // bytes left.
    if (bytes.size() - at < kChunkFrame) return fail(damaged("cut short in a chunk's frame"));
    cursor frame{bytes.subspan(at, 8)};
    char type[5] = {};
    for (int i = 0; i < 4; i++) type[i] = char(frame.u8());
    const uint64_t length = frame.little(4);
    if (length > bytes.size() - at - kChunkFrame) {
      return fail(damaged(std::string("cut short in chunk ") + type));
    }
    const uint8_t* body = bytes.data() + at;
    const uint32_t stored = uint32_t(cursor{bytes.subspan(at + 8 + length, 4)}.little(4));
    if (crcOf(body, 8 + length) != stored) {
      return fail(damaged(std::string("chunk ") + type + " fails its CRC"));
    }
    const std::span<const uint8_t> payload = bytes.subspan(at + 8, length);
    // Advanced before the kind is looked at, so a chunk of an unknown kind is stepped over once
    // its CRC has matched.
    at += kChunkFrame + length;
    const std::string kind(type, 4);
    if (r.Finished) return fail(damaged("data after the end"));
    if (!haveHead && kind != "HEAD") return fail(damaged("no header"));
    if (kind == "HEAD") {
      if (haveHead) return fail(damaged("a second header"));
      cursor c{payload};
      header& h = r.Head;
      h.FormatVersion = uint16_t(c.little(2));
      // Tested before the remaining fields, so another format is reported as such and not as a
      // header of the wrong size. A payload too short for the version falls through to that size
      // check.
      if (!c.bad && h.FormatVersion != kFormatVersion) {
        return fail("recording of format " + std::to_string(h.FormatVersion) +
                    ", this program replays format " + std::to_string(kFormatVersion));
      }
      const size_t n = c.u8();
      for (size_t i = 0; i < n; i++) h.ProgramVersion.push_back(char(c.u8()));
      h.ROMSet = c.little(8);
      h.DSW0 = c.u8();
      h.DSW1 = c.u8();
      for (uint8_t& cell : h.NVRAM) cell = c.u8();
      if (c.bad || c.left() != 0) return fail(damaged("a header of the wrong size"));
      haveHead = true;
    } else if (kind == "STAT") {
      // The start state must precede all input blocks, as it describes the machine before tick 0.
      if (haveState || r.Ticks != 0 || !r.Checkpoints.empty()) {
        return fail(damaged("a start state out of place"));
      }
      // An empty state is refused because an empty StartState means power-on.
      if (payload.empty() || payload.size() > kMaxState) {
        return fail(damaged("a start state of the wrong size"));
      }
      r.Head.StartState.assign(payload.begin(), payload.end());
      haveState = true;
    } else if (kind == "INPT") {
      if (!readBlock(payload, r, out.Error)) return fail(out.Error);
    } else if (kind == "END ") {
      cursor c{payload};
      const uint64_t ticks = c.varint();
      r.FinalHash = c.little(8);
      if (c.bad || c.left() != 0 || ticks != r.Ticks) {
        return fail(damaged("an end that does not match the ticks recorded"));
      }
      r.Finished = true;
    }
    // Chunks of other kinds are left for later versions of the format to fill.
  }
  // Reached without a header when the file is nothing but the magic. A missing END is accepted and
  // leaves Finished false.
  if (!haveHead) return fail(damaged("no header"));
  out.Recording = std::move(r);
  return out;
}

// Needs changes and checkpoints in tick order, with checkpoints 1 to kBlockTicks ticks apart, or
// Read refuses the result. Changes at or after the last checkpoint's tick belong to no block and
// are not written.
std::vector<uint8_t> encode(const recording& r) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  std::vector<uint8_t> payload;
  putHeader(payload, r.Head);
  frameChunk(out, "HEAD", payload);
  if (!r.Head.StartState.empty()) frameChunk(out, "STAT", r.Head.StartState);
  size_t next = 0;
  uint64_t first = 0;
  for (const checkpoint& cp : r.Checkpoints) {
    payload.clear();
    putVarint(payload, first);
    putVarint(payload, cp.Tick - first);
    uint64_t from = first;
    // next carries on across blocks, so each change is written once, in the block whose checkpoint
    // is the first beyond its tick.
    for (; next < r.Changes.size() && r.Changes[next].Tick < cp.Tick; next++) {
      const change& ch = r.Changes[next];
      putChange(payload, ch.Tick - from, ch.Mask, ch.Values);
      from = ch.Tick + 1;
    }
    putU64(payload, cp.Hash);
    frameChunk(out, "INPT", payload);
    first = cp.Tick;
  }
  if (r.Finished) {
    payload.clear();
    putVarint(payload, r.Ticks);
    putU64(payload, r.FinalHash);
    frameChunk(out, "END ", payload);
  }
  return out;
}

}  // namespace app::recording
