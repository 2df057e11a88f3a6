// The ROM loader fed a folder of loose files built from the input: plain files of every size
// class, files named like archives (holding arbitrary bytes), sub-folders, links (to files, to
// folders, dangling), FIFOs, and files forged to carry a table CRC (by their own bytes, by an
// alias CRC, or by the CRC of their low nibbles) with the right or a wrong size.
//
// The expected outcome is worked out independently from the loader's rules: the folder is
// walked in name order without entering sub-folders, every regular file of at most 65536 bytes
// is pooled, a later file replaces an earlier one of the same CRC, a 1024-byte file also stands
// for its low-nibble form, an alias CRC fills a row only when the row's own CRC is absent, and a
// row is found when the file under its CRC has the row's size.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "fuzz_input.h"
#include "scratch.h"
#include "support/crc_forge.h"

namespace {

namespace fs = std::filesystem;
using fuzz::check;

// The set's files as the table lists them: size, CRC and where the bytes go.
struct Row {
  size_t size;
  uint32_t crc;
};
constexpr std::array<Row, 13> kRows = {{{16384, 0x04F1876E},
                                        {8192, 0xF725E344},
                                        {8192, 0xF6DA0A00},
                                        {8192, 0x7E406703},
                                        {8192, 0xC7E51237},
                                        {4096, 0x538E7D2F},
                                        {8192, 0xDBF3AEA2},
                                        {8192, 0xE38070A8},
                                        {256, 0x82FC3EB2},
                                        {1024, 0x810E040E},
                                        {1024, 0xAE69881C},
                                        {1024, 0xECF22628},
                                        {1024, 0x83FEBFDE}}};
// Alternative dumps: CRC and the row they stand in for.
constexpr std::array<std::pair<uint32_t, size_t>, 2> kAliases = {
    {{0xE75FF867, 0}, {0x3FDE9CCB, 2}}};

constexpr std::array<size_t, 8> kSizes = {0, 256, 1024, 4096, 8192, 16384, 65536, 65537};

bool tableSize(size_t n) {
  return std::any_of(kRows.begin(), kRows.end(), [n](const Row& r) { return r.size == n; });
}

std::vector<uint8_t> lowNibbles(const std::vector<uint8_t>& b) {
  std::vector<uint8_t> n(b);
  for (uint8_t& v : n) v &= 0x0F;
  return n;
}

// A file of `size` bytes from the input's pattern bytes.
std::vector<uint8_t> patterned(fuzz::Input& in, size_t size) {
  std::vector<uint8_t> b(size);
  fuzz::tile(b, in.bytes(in.u8()));
  return b;
}

// A file whose CRC (or whose low nibbles' CRC) is forced to a row's value.
std::vector<uint8_t> forged(fuzz::Input& in, size_t row, uint8_t how) {
  const bool alias = how & 1;
  const bool wrongSize = how & 2;
  const bool viaLowNibbles = (how & 4) && kRows[row].size == 1024;
  uint32_t crc = kRows[row].crc;
  if (alias) {
    for (const auto& [altCRC, target] : kAliases) {
      if (target == row) crc = altCRC;
    }
  }
  size_t size = kRows[row].size;
  if (wrongSize) size = (how & 8) ? size + 1 : kSizes[1 + in.u8() % 5];
  std::vector<uint8_t> b = patterned(in, size);
  const size_t at = in.u16() % (size - 16);
  if (viaLowNibbles) {
    std::vector<uint8_t> n = lowNibbles(b);
    std::array<testsupport::FreeBits, 16> free{};
    for (size_t i = 0; i < free.size(); i++) free[i] = {at + i, 0x0F};
    check(testsupport::ForceCRC32(n, free, crc), "cannot forge a low-nibble CRC");
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>((b[i] & 0xF0) | n[i]);
  } else {
    check(testsupport::ForceCRC32(b, at, crc), "cannot forge a CRC");
  }
  return b;
}

struct Entry {
  std::string name;
  bool pooled = false;  // a regular file (or a link to one) the walk must read
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const std::string dir = fuzz::ScratchDir() + "/set";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directory(dir);

  std::vector<Entry> entries;
  std::vector<std::string> zipNames;
  std::vector<std::string> folders;
  const int count = in.u8() % 17;
  for (int i = 0; i < count; i++) {
    const uint8_t kind = in.u8();
    const uint8_t sel = in.u8();
    const std::string id = std::to_string(100 + i).substr(1);
    static constexpr const char* kSuffixes[] = {"", ".bin", ".ROM", ".zi"};
    const std::string suffix = kSuffixes[(kind >> 4) & 3];
    Entry e;
    switch (kind & 7) {
      case 0: {  // a plain file of one of the interesting sizes
        e.name = "f" + id + suffix;
        if (sel & 0x80) {
          const auto raw = in.bytes(in.u8());
          e.bytes.assign(raw.begin(), raw.end());
        } else {
          e.bytes = patterned(in, kSizes[sel % kSizes.size()]);
        }
        e.pooled = true;
        break;
      }
      case 1:
      case 2: {  // named like an archive: opened as one, whatever its bytes
        e.name = "z" + id + ((kind & 7) == 1 ? ".zip" : ".ZIP");
        const auto b = in.bytes(in.u16() % 4096);
        e.bytes.assign(b.begin(), b.end());
        zipNames.push_back(e.name);
        break;
      }
      case 3: {  // a sub-folder holding a forged file and an archive-named file: never entered
        e.name = "d" + id;
        fs::create_directory(dir + "/" + e.name);
        fuzz::WriteFile(dir + "/" + e.name + "/r", forged(in, sel % kRows.size(), 0));
        fuzz::WriteFile(dir + "/" + e.name + "/a.zip", in.bytes(in.u8()));
        folders.push_back(e.name);
        entries.push_back(e);
        continue;
      }
      case 4: {  // a link to an earlier file, a folder, or nothing
        e.name = "l" + id + suffix;
        std::string target = "nowhere";
        const Entry* file = nullptr;
        for (const Entry& p : entries) {
          if (p.pooled) file = &p;
        }
        if ((sel & 1) && file) {
          target = file->name;
          e.pooled = true;
          e.bytes = file->bytes;
        } else if ((sel & 2) && !folders.empty()) {
          target = folders.back();
        }
        fs::create_symlink(target, dir + "/" + e.name);
        entries.push_back(e);
        continue;
      }
      case 5: {  // a FIFO: must be refused without blocking, also under an archive name
        e.name = "p" + id + (sel & 1 ? ".zip" : "");
        check(::mkfifo((dir + "/" + e.name).c_str(), 0600) == 0, "mkfifo");
        entries.push_back(e);
        continue;
      }
      default: {  // one forged ROM file, or the whole set
        if (sel >= 0xF0) {
          for (size_t row = 0; row < kRows.size(); row++) {
            Entry r;
            r.name = "s" + id + "_" + std::to_string(10 + row);
            r.bytes = forged(in, row, kind >> 3);
            r.pooled = true;
            fuzz::WriteFile(dir + "/" + r.name, r.bytes);
            entries.push_back(std::move(r));
          }
          continue;
        }
        e.name = "r" + id + suffix;
        e.bytes = forged(in, sel % kRows.size(), kind >> 3);
        e.pooled = true;
        break;
      }
    }
    fuzz::WriteFile(dir + "/" + e.name, e.bytes);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // The walk: what the folder itself contributes, in name order.
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::string> origins;
  check(!assets::collect(dir, files, &origins), "a readable folder reports an error");
  check(files.size() == origins.size(), "one origin per collected file");
  std::vector<const std::vector<uint8_t>*> loose;
  bool fromArchives = false;
  for (size_t i = 0; i < files.size(); i++) {
    check(files[i].size() <= assets::maxFileSize, "an oversized file was collected");
    if (origins[i] == dir) {
      loose.push_back(&files[i]);
      continue;
    }
    fromArchives = true;
    const std::string name = fs::path(origins[i]).filename().string();
    check(fs::path(origins[i]).parent_path() == dir &&
              std::find(zipNames.begin(), zipNames.end(), name) != zipNames.end(),
          "a file came from somewhere other than the folder or its archives");
  }
  // Every regular file of a size a row has must be pooled, in order; other files of at most
  // 65536 bytes may be (they can never be placed), larger ones never.
  size_t next = 0;
  for (const Entry& e : entries) {
    if (!e.pooled || e.bytes.size() > assets::maxFileSize) continue;
    if (next < loose.size() && *loose[next] == e.bytes) {
      next++;
    } else {
      check(!tableSize(e.bytes.size()), "a loose file of a table size was not collected");
    }
  }
  check(next == loose.size(), "a loose file was collected that the folder does not hold");

  const assets::LoadResult r = assets::Load({dir});
  check((r.roms != nullptr) != r.error.has_value(), "a result is either a set or an error");
  check(!r.error || (r.error->Sources.size() == 1 && r.error->Sources[0] == dir),
        "Sources must hold the folder");
  if (fromArchives) return 0;  // archive contents are arbitrary: only the folder's part is known

  // The CRC map as the loader's rules build it. Only files of a table size matter: any other
  // file can never be placed (the loader does not pool them at all).
  std::deque<std::vector<uint8_t>> pool;
  std::map<uint32_t, const std::vector<uint8_t>*> byCRC;
  for (const Entry& e : entries) {
    if (!e.pooled || !tableSize(e.bytes.size())) continue;
    byCRC[testsupport::CRC32(e.bytes)] = &pool.emplace_back(e.bytes);
    if (e.bytes.size() == 1024) {
      const auto& n = pool.emplace_back(lowNibbles(e.bytes));
      byCRC[testsupport::CRC32(n)] = &n;
    }
  }
  for (const auto& [altCRC, row] : kAliases) {
    auto alt = byCRC.find(altCRC);
    if (alt != byCRC.end() && !byCRC.count(kRows[row].crc)) byCRC[kRows[row].crc] = alt->second;
  }
  std::array<const std::vector<uint8_t>*, 13> placed{};
  std::vector<std::string> missing;
  for (size_t row = 0; row < kRows.size(); row++) {
    auto hit = byCRC.find(kRows[row].crc);
    if (hit != byCRC.end() && hit->second->size() == kRows[row].size) {
      placed[row] = hit->second;
      check(r.Found[row] == dir, "a row's file was not found in the folder");
    } else {
      missing.push_back(assets::romTable[row].Name);
      check(r.Found[row].empty(), "a row was found without its file");
    }
  }
  if (!missing.empty()) {
    check(r.error && r.error->Missing == missing, "Missing differs from the rows not matched");
    return 0;
  }
  check(r.roms != nullptr, "a complete set was not returned");

  // Placement of a complete set, with every uncovered byte still zero.
  const assets::ROMs& roms = *r.roms;
  auto same = [](const uint8_t* at, const std::vector<uint8_t>& file, size_t from, size_t n) {
    return std::memcmp(at, file.data() + from, n) == 0;
  };
  auto zero = [](const uint8_t* at, size_t n) {
    return std::all_of(at, at + n, [](uint8_t v) { return v == 0; });
  };
  check(zero(roms.Main.data(), 0x6000), "Main below 0x6000 is not zero");
  check(same(&roms.Main[0x6000], *placed[0], 0, 8192), "row 1 first half");
  check(same(&roms.Main[0x10000], *placed[0], 8192, 8192), "row 1 banked half");
  check(same(&roms.Main[0x8000], *placed[1], 0, 8192), "row 2");
  check(same(&roms.Main[0xA000], *placed[2], 0, 8192), "row 3");
  check(same(&roms.Main[0xC000], *placed[3], 0, 8192), "row 4");
  check(same(&roms.Main[0xE000], *placed[4], 0, 8192), "row 5");
  check(same(roms.Vector.data(), *placed[5], 0, 4096), "row 6");
  check(zero(roms.Sound.data(), 0x4000) && zero(&roms.Sound[0x8000], 0x4000),
        "unused sound space is not zero");
  check(same(&roms.Sound[0x4000], *placed[6], 0, 8192) &&
            same(&roms.Sound[0xC000], *placed[6], 0, 8192),
        "row 7 in both places");
  check(same(&roms.Sound[0x6000], *placed[7], 0, 8192) &&
            same(&roms.Sound[0xE000], *placed[7], 0, 8192),
        "row 8 in both places");
  check(same(roms.AVGProm.data(), *placed[8], 0, 256), "row 9");
  for (size_t i = 0; i < 4; i++) {
    check(same(&roms.Math[i * 1024], *placed[9 + i], 0, 1024), "a mathbox PROM");
  }
  return 0;
}
