/*
 * Builds a complete ROM set from zip archives and folders, recognising each file by CRC-32 and
 * size, never by its name. Load passes every path to collect, which pools the contents of
 * plausible size, then indexes the pool by CRC and lets each table row's Place function copy its
 * match into the ROM images. The pool and its list of origins are parallel vectors, so whatever
 * adds to one must add to the other. Bad entries and files are skipped on the way, and what
 * matters in the end is whether every row found its match.
 */
#include "assets/roms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>

namespace assets {

namespace fs = std::filesystem;

namespace {

// Copies without a bounds check: the caller must pass a block that fits at Offset. Load ensures
// this by comparing the size with the table row before it calls Place.
template <size_t Offset>
void copyTo(std::array<uint8_t, 73728>& dst, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.end(), dst.begin() + Offset);
}

void placeMain8000(ROMs& r, std::span<const uint8_t> b) {
  copyTo<0x8000>(r.Main, b);
}
void placeMainA000(ROMs& r, std::span<const uint8_t> b) {
  copyTo<0xA000>(r.Main, b);
}
void placeMainC000(ROMs& r, std::span<const uint8_t> b) {
  copyTo<0xC000>(r.Main, b);
}
void placeMainE000(ROMs& r, std::span<const uint8_t> b) {
  copyTo<0xE000>(r.Main, b);
}
void placeVector(ROMs& r, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.end(), r.Vector.begin());
}
// The sound ROMs are only partly decoded, so each appears twice in the sound CPU's space.
void placeSound4000(ROMs& r, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.end(), r.Sound.begin() + 0x4000);
  std::copy(b.begin(), b.end(), r.Sound.begin() + 0xC000);
}
void placeSound6000(ROMs& r, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.end(), r.Sound.begin() + 0x6000);
  std::copy(b.begin(), b.end(), r.Sound.begin() + 0xE000);
}
void placeAVGProm(ROMs& r, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.end(), r.AVGProm.begin());
}
// One instance per PROM, each filling its own quarter of Math: 0xC00 + 1024 = 0x1000 ends the last
// one.
template <size_t Offset>
void placeMath(ROMs& r, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.end(), r.Math.begin() + Offset);
}

uint32_t crcOf(std::span<const uint8_t> b) {
  uLong c = crc32(0L, Z_NULL, 0);
  return static_cast<uint32_t>(crc32(c, b.data(), static_cast<uInt>(b.size())));
}

// Only files of a size some table row has can ever be placed, so nothing else is pooled.
bool tableSize(size_t n) {
  return std::any_of(romTable.begin(), romTable.end(),
                     [n](const romRow& r) { return r.Size == n; });
}

// Holds references to the caller's vectors, so a Pool passed by value still adds to the same
// lists. origins and unreadable may be null, which turns that record off; when origins is set,
// origins[i] belongs to files[i].
struct Pool {
  std::vector<std::vector<uint8_t>>& files;
  std::vector<std::string>* origins;
  std::vector<std::string>* unreadable;
  void add(std::vector<uint8_t>&& b, const std::string& from) {
    if (!tableSize(b.size())) return;
    files.push_back(std::move(b));
    if (origins) origins->push_back(from);
  }
};

// Opens a regular file (or a link to one) without blocking: a FIFO or device is refused
// before any read can wait on it. Returns -1 on failure.
int openRegular(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The type is checked on the open descriptor, not on the path, so the answer holds for the very
  // file that will be read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads at most maxFileSize + 1 bytes, whatever the file claims, so an oversized file is
// recognised without reading it whole.
std::optional<std::vector<uint8_t>> readSmallFile(const std::string& path) {
  int fd = openRegular(path);
  if (fd < 0) return std::nullopt;
  // The extra byte tells a file of exactly maxFileSize, which is accepted, from a longer one,
  // which fills the buffer and is refused below.
  std::vector<uint8_t> data(maxFileSize + 1);
  size_t got = 0;
  bool ok = true;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      // A signal interrupted the read before any data came; that is no failure of the file, so try
      // again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok || got > maxFileSize) return std::nullopt;
  data.resize(got);
  return data;
}

// Ignores case, so "SET.ZIP" matches. The cast to unsigned char is needed because tolower is
// undefined for negative char values.
bool endsInZip(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".zip";
}

// One archive entry, or nothing when it is a folder, too large, encrypted, compressed in a way
// other than store or deflate, unreadable, or its contents disagree with the stored size or CRC.
std::optional<std::vector<uint8_t>> readEntry(zip_t* z, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, index, 0, &st) != 0) return std::nullopt;
  if ((st.valid & ZIP_STAT_NAME) && st.name && std::strlen(st.name) > 0 &&
      st.name[std::strlen(st.name) - 1] == '/') {
    return std::nullopt;
  }
  // Without a stored size the final length check would have nothing to compare with, so such an
  // entry is refused too.
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > maxFileSize) return std::nullopt;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return std::nullopt;
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE &&
      st.comp_method != ZIP_CM_DEFLATE) {
    return std::nullopt;
  }
  zip_file_t* f = zip_fopen_index(z, index, 0);
  if (!f) return std::nullopt;
  // st.size is at most maxFileSize here, so an entry that unpacks to more than it declares shows
  // up as got != st.size, and reading stops after one byte past the limit.
  std::vector<uint8_t> data(maxFileSize + 1);
  size_t got = 0;
  bool ok = true;
  while (got < data.size()) {
    zip_int64_t n = zip_fread(f, data.data() + got, data.size() - got);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  zip_fclose(f);
  if (!ok || got != st.size) return std::nullopt;
  data.resize(got);
  if ((st.valid & ZIP_STAT_CRC) && crcOf(data) != st.crc) return std::nullopt;
  return data;
}

// Fails only when the archive itself can't be opened; entries that readEntry refuses are passed
// over and the rest are still pooled.
std::optional<std::string> collectZip(const std::string& path, Pool pool) {
  int fd = openRegular(path);
  if (fd < 0) {
    if (pool.unreadable) pool.unreadable->push_back(path);
    return "cannot open " + path;
  }
  // The descriptor was opened non-blocking only to refuse FIFOs; reading a regular file is
  // unaffected by the flag.
  int err = 0;
  // On success the archive takes over the descriptor, so only the failure branch closes it here.
  zip_t* z = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    ::close(fd);
    if (pool.unreadable) pool.unreadable->push_back(path);
    return "not a readable zip archive: " + path;
  }
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    if (auto data = readEntry(z, static_cast<zip_uint64_t>(i))) pool.add(std::move(*data), path);
  }
  // Closes the archive without trying to write anything back.
  zip_discard(z);
  return std::nullopt;
}

// Pools the loose files of a folder and the contents of the zip archives directly in it.
// Subfolders are not searched.
std::optional<std::string> collectFolder(const std::string& path, Pool pool) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return "cannot list " + path + ": " + ec.message();
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return "cannot list " + path + ": " + ec.message();
    names.push_back(it->path().filename().string());
  }
  // A failed increment turns the iterator into the end iterator, so the loop can stop early with
  // ec set; without this check a partial listing would pass as complete.
  if (ec) return "cannot list " + path + ": " + ec.message();
  // Directory order is unspecified, and of two files with the same CRC the later one wins in Load.
  // Sorting makes the reported origin repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string full = (fs::path(path) / name).string();
    std::error_code sec;
    // Comes before the extension test, so a folder named like an archive is skipped as well. A
    // failed status call is not fatal: the entry is then tried as a file.
    if (fs::is_directory(fs::status(full, sec))) continue;
    if (endsInZip(name)) {
      // An unreadable archive inside a folder is skipped (and named in unreadable).
      collect(full, pool.files, pool.origins, pool.unreadable);
      continue;
    }
    // The origin of a loose file is the folder, while files from an archive inside it carry the
    // archive's full path.
    if (auto data = readSmallFile(full)) pool.add(std::move(*data), path);
  }
  return std::nullopt;
}

}  // namespace

// A row's position is also its index in LoadResult::Found, and missing files are reported in this
// order. Size must suit the Place function, which copies without checking it.
const std::array<romRow, 13> romTable = {{
    {"136021-214.1f", 0x04F1876E, 16384, putMainBank},
    {"136021-102.1hj", 0xF725E344, 8192, placeMain8000},
    {"136021-203.1jk", 0xF6DA0A00, 8192, placeMainA000},
    {"136021-104.1kl", 0x7E406703, 8192, placeMainC000},
    {"136021-206.1m", 0xC7E51237, 8192, placeMainE000},
    {"136021-105.1l", 0x538E7D2F, 4096, placeVector},
    {"136021-107.1jk", 0xDBF3AEA2, 8192, placeSound4000},
    {"136021-208.1h", 0xE38070A8, 8192, placeSound6000},
    {"136021-109.4b", 0x82FC3EB2, 256, placeAVGProm},
    {"136021-110.7h", 0x810E040E, 1024, placeMath<0x000>},
    {"136021-111.7j", 0xAE69881C, 1024, placeMath<0x400>},
    {"136021-112.7k", 0xECF22628, 1024, placeMath<0x800>},
    {"136021-113.7l", 0x83FEBFDE, 1024, placeMath<0xC00>},
}};

// CRCs of alternative contents accepted for a row. The name must equal the one in romTable
// exactly, or the alias has no effect.
const std::array<romAlias, 2> romAliases = {{
    {0xE75FF867, "136021-214.1f"},
    {0x3FDE9CCB, "136021-203.1jk"},
}};

std::string MissingError::Error() const {
  std::string joined;
  for (size_t i = 0; i < Missing.size(); i++) {
    if (i > 0) joined += ", ";
    joined += Missing[i];
  }
  return "missing ROM files: " + joined;
}

// Clears the upper four bits of each byte, so 0xF3 becomes 0x03; the input stays as it is.
std::vector<uint8_t> lowNibble(std::span<const uint8_t> b) {
  std::vector<uint8_t> n(b.size());
  for (size_t i = 0; i < b.size(); i++) n[i] = b[i] & 0x0F;
  return n;
}

// Splits the 16384-byte file: the first half goes to 0x6000, the second to 0x10000, past the
// 16-bit address range, where it ends exactly at the array's 73728 bytes. A shorter block would be
// read past its end.
void putMainBank(ROMs& roms, std::span<const uint8_t> b) {
  std::copy(b.begin(), b.begin() + 8192, roms.Main.begin() + 0x6000);
  std::copy(b.begin() + 8192, b.begin() + 16384, roms.Main.begin() + 0x10000);
}

// Returns nothing on success and a message on failure. Any path that is not a folder is opened as
// a zip archive, so a loose ROM file is found only through its folder.
std::optional<std::string> collect(const std::string& path,
                                   std::vector<std::vector<uint8_t>>& files,
                                   std::vector<std::string>* origins,
                                   std::vector<std::string>* unreadable) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return "cannot examine " + path + ": " + ec.message();
  Pool pool{files, origins, unreadable};
  if (fs::is_directory(st)) return collectFolder(path, pool);
  return collectZip(path, pool);
}

LoadResult Load(const std::vector<std::string>& paths) {
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::string> origins;
  std::vector<std::string> sources;
  std::vector<placeResult> places;
  std::vector<std::string> unreadable;
  for (const std::string& p : paths) {
    // An empty result means success. A folder counts as read even if an archive inside it was not;
    // that one is listed in unreadable.
    if (!collect(p, files, &origins, &unreadable)) {
      sources.push_back(p);
      places.push_back({p, placeState::read});
      continue;
    }
    std::error_code ec;
    // symlink_status doesn't follow links, so a link whose target is gone is reported as
    // unreadable rather than absent.
    const bool there = fs::exists(fs::symlink_status(p, ec)) && !ec;
    places.push_back({p, there ? placeState::unreadable : placeState::absent});
  }

  // The low-nibble forms of 1024-byte files join the pool, so a PROM dump with noise in its
  // unused upper bits still matches.
  const size_t pooled = files.size();
  // Maps to indices, not pointers, because files grows in the loop below and may move its
  // elements.
  std::unordered_map<uint32_t, size_t> byCRC;
  // The bound is the count taken before the loop: each low-nibble copy is itself 1024 bytes long,
  // so going by files.size() would never end.
  for (size_t i = 0; i < pooled; i++) {
    // For duplicates the last one pooled wins, so later paths take precedence in the reported
    // origin.
    byCRC[crcOf(files[i])] = i;
    if (files[i].size() == 1024) {
      files.push_back(lowNibble(files[i]));
      origins.push_back(origins[i]);
      byCRC[crcOf(files.back())] = files.size() - 1;
    }
  }
  for (const romAlias& a : romAliases) {
    auto alt = byCRC.find(a.CRC);
    if (alt == byCRC.end()) continue;
    for (const romRow& row : romTable) {
      // An alias only fills a gap: when the row's own CRC is in the pool, that file is kept.
      // Otherwise the row's CRC is pointed at the alternative, and the lookup below needs no
      // special case.
      if (std::string_view(row.Name) == a.Name && !byCRC.count(row.CRC)) {
        byCRC[row.CRC] = alt->second;
      }
    }
  }

  auto roms = std::make_unique<ROMs>();
  MissingError missing;
  LoadResult result;
  result.Places = std::move(places);
  result.Unreadable = std::move(unreadable);
  for (size_t r = 0; r < romTable.size(); r++) {
    const romRow& row = romTable[r];
    auto hit = byCRC.find(row.CRC);
    // The size test backs up the CRC match, also for aliases, and gives the Place functions the
    // length they rely on.
    if (hit != byCRC.end() && files[hit->second].size() == row.Size) {
      row.Place(*roms, files[hit->second]);
      result.Found[r] = origins[hit->second];
    } else {
      missing.Missing.push_back(row.Name);
    }
  }
  // The set is handed over only when all rows were placed; a partial one is dropped. Found, Places
  // and Unreadable are filled in either way, so a caller can still show what was recognised.
  if (missing.Missing.empty()) {
    result.roms = std::move(roms);
  } else {
    missing.Sources = std::move(sources);
    result.error = std::move(missing);
  }
  return result;
}

}  // namespace assets
