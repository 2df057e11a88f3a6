// The machine as bytes.
//
//   header   "DVKSTATE", format version (u32), payload length (u32), ROM set identity (u64),
//            main cycles (u64), front-end ticks (u64), CRC-32 (u32) of the header's first 40
//            bytes and of the payload
//   versions 2 adds each list point's beam time; 1 is still read, the times worked out
//   payload  sections, each a four-character tag, a length (u32) and the chip's fields:
//            MAIN CPU0 MATH AVG  SND  CPU1 RIOT PKY0 PKY1 PKY2 PKY3 TMS
//
// What is worked out from the ROMs or only decides speed is not stored and is made again at
// load: the page maps, the generator's step tables, the POKEYs' plans, the wait-loop watches,
// the schedule's next look.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "board/serial.h"

namespace board {

namespace {

constexpr char kMagic[8] = {'D', 'V', 'K', 'S', 'T', 'A', 'T', 'E'};
constexpr size_t kHeaderSize = 44;
constexpr size_t kCRCAt = 40;  // the CRC is the header's last field
// A chip brought along lazily is never further behind its board than this (a few hundred
// microseconds in practice); a state claiming more is damaged, and would make the first
// catch-up run for ever.
constexpr uint64_t kMaxLag = uint64_t{1} << 20;
// Far beyond any session (some 1500 years), and far enough below 2^64 that counts near it cannot
// wrap.
constexpr uint64_t kMaxCycles = uint64_t{1} << 56;

// The same CRC-32 as zlib's, folded with the processor's carry-less multiply where it has one:
// rewind and run-ahead save and load a state every tick, and zlib's table-driven loop would take
// a good part of a tick's emulation for it.
uint32_t crc(uint32_t c, std::span<const uint8_t> bytes) {
  return libdeflate_crc32(c, bytes.data(), bytes.size());
}

uint32_t imageCRC(std::span<const uint8_t> image) {
  return crc(0, image);
}

uint64_t le(std::span<const uint8_t> bytes, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) v |= uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

void putLE(std::vector<uint8_t>& out, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t stateCRC(std::span<const uint8_t> bytes) {
  const uint32_t c = crc(0, bytes.first(kCRCAt));
  return crc(c, bytes.subspan(kHeaderSize));
}

// The part a damaged section names, for the message.
const char* sectionName(const char* tag) {
  static constexpr std::array<std::pair<const char*, const char*>, 12> names = {{
      {"MAIN", "main board"},
      {"CPU0", "main processor"},
      {"MATH", "mathbox"},
      {"AVG ", "vector generator"},
      {"SND ", "sound board"},
      {"CPU1", "sound processor"},
      {"RIOT", "RIOT"},
      {"PKY0", "POKEY 1"},
      {"PKY1", "POKEY 2"},
      {"PKY2", "POKEY 3"},
      {"PKY3", "POKEY 4"},
      {"TMS ", "speech chip"},
  }};
  for (const auto& [t, name] : names) {
    if (std::strcmp(t, tag) == 0) return name;
  }
  return "";
}

// A first-format state's half-built list has no beam times: its points are spread evenly, in
// their order, over the time the generator has run since its last start.
void spreadBeamTimes(avg::AVG& g) {
  const uint64_t n = g.pts.size();
  const uint64_t ran = g.clock / 8;
  for (uint64_t i = 0; i < n; i++) {
    g.pts[i].Cycle = static_cast<uint32_t>(ran * (i + 1) / n);
  }
}

constexpr std::array<const char*, 4> kPOKEYTags = {"PKY0", "PKY1", "PKY2", "PKY3"};

}  // namespace

uint64_t SetIdentityOf(const assets::ROMs& roms) {
  const std::array<uint32_t, 5> crcs = {imageCRC(roms.Main), imageCRC(roms.Vector),
                                        imageCRC(roms.Sound), imageCRC(roms.AVGProm),
                                        imageCRC(roms.Math)};
  uint64_t h = 0xCBF29CE484222325u;
  for (uint32_t c : crcs) {
    for (int i = 0; i < 4; i++) {
      h ^= (c >> (8 * i)) & 0xFF;
      h *= 0x100000001B3u;
    }
  }
  return h;
}

// The whole machine, section by section. Loading checks each chip's fields against their
// ranges, and the lazily caught-up chips' counts against the processor counts they follow.
template <class S>
void Board::serialize(S& s) {
  s.Section("MAIN", [&] {
    s(RAM), s(RAM2), s(NVRAM), s(In), s(DSW0), s(DSW1), s(bank), s(latch259), s(adcChan);
    s(adcValue), s(SoundLatches), s(nextIRQ), s(nextAVG), s(Ticks);
    s.Check(bank == ((latch259 >> 4) & 1) && adcChan >= 0 && adcChan < 4);
    for (uint8_t cell : NVRAM) s.Check(cell < 16);
  });
  s.Section("CPU0", [&] { s(*CPU); });
  const uint64_t now = CPU->Cycles;
  if constexpr (S::kLoading) {
    s.Check(now < kMaxCycles);
    s.Check(nextIRQ <= now + kIRQPeriod && nextIRQ + kMaxLag >= now);
    s.Check(nextAVG <= now + kAVGService && nextAVG + kMaxLag >= now);
  }
  s.Section("MATH", [&] { s(*Math); });
  s.Section("AVG ", [&] {
    s(*AVG);
    if constexpr (S::kLoading) {
      if (s.Version < 2) spreadBeamTimes(*AVG);
      if (AVG->running)
        s.Check(AVG->cpuAnchor <= now && now - AVG->cpuAnchor <= AVG->clock / 8 + kMaxLag);
    }
  });
  s.Section("SND ", [&] { s(*Sound); });
  s.Section("CPU1", [&] {
    s(*Sound->CPU);
    const uint64_t sound = Sound->CPU->Cycles;
    s.Check(sound <= now + kMaxLag && now <= sound + kMaxLag);
  });
  s.Section("RIOT", [&] {
    s(*Sound->RIOT);
    // The time-out is at most 255 periods of 1024 cycles away, a wrap at most 256 cycles.
    s.Check(Sound->RIOT->target <= Sound->CPU->Cycles + (uint64_t{256} << 10));
  });
  for (size_t i = 0; i < 4; i++) {
    pokey::POKEY& chip = *Sound->POKEY[i];
    s.Section(kPOKEYTags[i], [&] { s(chip); });
    if constexpr (S::kLoading) chip.Restart();
  }
  s.Section("TMS ", [&] {
    tms5220::TMS5220& t = *Sound->TMS;
    s(t);
    if constexpr (S::kLoading) {
      const uint64_t sound = Sound->CPU->Cycles;
      s.Check(t.now <= sound + kMaxLag && t.nextSample <= t.now + t.CyclesPerSample &&
              t.nextSample + kMaxLag >= sound);
    }
  });
}

void Board::SaveState(std::vector<std::uint8_t>& out, bool sealed) const {
  // The lazily caught-up chips are brought to the processors' counts first, so that the same
  // machine gives the same bytes however it was run (fast or reference, watched or not). That
  // changes none of their outputs: it is what their next look would do anyway.
  Board& self = const_cast<Board&>(*this);
  self.AVG->CatchUp(CPU->Cycles);
  self.Math->CatchUp(CPU->Cycles);
  self.Sound->Settle();
  serial::Sizer sizer;
  self.serialize(sizer);
  out.resize(kHeaderSize + sizer.Size);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  serial::Writer writer(std::span<uint8_t>(out).subspan(kHeaderSize));
  self.serialize(writer);
  putLE(out, 8, kStateVersion, 4);
  putLE(out, 12, out.size() - kHeaderSize, 4);
  putLE(out, 16, setIdentity, 8);
  putLE(out, 24, CPU->Cycles, 8);
  putLE(out, 32, Ticks, 8);
  putLE(out, kCRCAt, sealed ? stateCRC(out) : 0, 4);
}

void Board::SealState(std::span<std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return;
  const uint32_t c = stateCRC(bytes);
  for (size_t i = 0; i < 4; i++) bytes[kCRCAt + i] = static_cast<uint8_t>(c >> (8 * i));
}

std::optional<StateHeader> Board::PeekState(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  StateHeader h;
  h.Version = static_cast<uint32_t>(le(bytes, 8, 4));
  h.SetIdentity = le(bytes, 16, 8);
  h.Cycles = le(bytes, 24, 8);
  h.Ticks = le(bytes, 32, 8);
  return h;
}

std::string Board::LoadState(std::span<const std::uint8_t> bytes) {
  const std::optional<StateHeader> header = PeekState(bytes);
  if (!header) return kStateDamaged;
  if (header->Version > kStateVersion) return kStateNewer;
  if (header->Version < 1) return kStateDamaged;
  if (le(bytes, 12, 4) != bytes.size() - kHeaderSize) return kStateDamaged;
  if (le(bytes, kCRCAt, 4) != stateCRC(bytes)) return kStateDamaged;
  if (header->SetIdentity != setIdentity) return kStateOtherSet;

  // Everything is read and checked on the scratch board first.
  if (!scratch) scratch = std::make_unique<Board>(*ROM);
  const auto payload = bytes.subspan(kHeaderSize);
  serial::Reader check(payload, header->Version);
  scratch->serialize(check);
  check.Check(check.AtEnd());
  check.Check(scratch->CPU->Cycles == header->Cycles && scratch->Ticks == header->Ticks);
  if (check.Failed()) {
    const char* name = sectionName(check.FailedIn());
    return *name ? std::string(kStateDamaged) + " (" + name + ")" : kStateDamaged;
  }

  const bool cellsChanged = scratch->NVRAM != NVRAM;
  serial::Reader load(payload, header->Version);
  serialize(load);
  // What is worked out rather than stored.
  mapBank();
  fast.due = 0;
  runEnd = CPU->Cycles;
  Idle.Forget();
  Sound->Restart();
  if (cellsChanged) NVDirty = true;
  return "";
}

}  // namespace board
