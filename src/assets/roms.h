// The machine's ROM set: thirteen files identified by CRC-32 and size, pooled from folders and
// zip archives, and placed into the fixed memory images the boards read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace assets {

// All ROM images of the machine. Large: keep it on the heap.
struct ROMs {
  std::array<uint8_t, 73728>
      Main{};  // main CPU space 0x6000-0xFFFF plus the banked page at 0x10000
  std::array<uint8_t, 4096> Vector{};  // vector generator ROM
  std::array<uint8_t, 65536> Sound{};  // sound CPU space
  std::array<uint8_t, 256> AVGProm{};  // vector generator state PROM
  std::array<uint8_t, 4096> Math{};    // mathbox microcode, four 4-bit PROMs side by side
};

using Placement = void (*)(ROMs& roms, std::span<const uint8_t> file);

struct romRow {
  const char* Name;
  uint32_t CRC;
  size_t Size;
  Placement Place;
};

struct romAlias {
  uint32_t CRC;      // an alternative dump's CRC-32
  const char* Name;  // the table row it may stand in for
};

extern const std::array<romRow, 13> romTable;
extern const std::array<romAlias, 2> romAliases;

// The error value of an incomplete set.
struct MissingError {
  std::vector<std::string> Missing;  // table file names not matched, in table order
  std::vector<std::string> Sources;  // search locations that could be opened, in search order
  std::string Error() const;
};

// What became of one searched location.
enum class placeState : int {
  read = 0,        // a folder listed or a zip archive read
  absent = 1,      // nothing there
  unreadable = 2,  // there, but not a folder or a zip archive that can be read
};

struct placeResult {
  std::string Path;
  placeState State = placeState::read;
};

struct LoadResult {
  std::unique_ptr<ROMs> roms;           // set when the set is complete
  std::optional<MissingError> error;    // set otherwise
  std::array<std::string, 13> Found{};  // per table row: the location its file came from, or ""
  std::vector<placeResult> Places;      // per searched location, in search order
  // Zip archives that could not be read: searched ones and ones inside searched folders.
  std::vector<std::string> Unreadable;
};

// Pools every candidate file of every location and identifies the set. Never fails for any
// other reason than an incomplete set: a location that cannot be opened is skipped.
LoadResult Load(const std::vector<std::string>& paths);

// Appends the candidate files of one location (folder or zip archive) to files. Returns an
// error text only when the location itself cannot be examined. When origins is given, it
// receives one entry per appended file: the folder or archive it was read from.
// When unreadable is given, it receives every zip archive that could not be read.
std::optional<std::string> collect(const std::string& path,
                                   std::vector<std::vector<uint8_t>>& files,
                                   std::vector<std::string>* origins = nullptr,
                                   std::vector<std::string>* unreadable = nullptr);

std::vector<uint8_t> lowNibble(std::span<const uint8_t> b);

// Row 1: the first half is the fixed program page, the second half the banked page.
void putMainBank(ROMs& roms, std::span<const uint8_t> b);

// Largest file considered; anything longer is not part of the set.
inline constexpr size_t maxFileSize = 65536;

}  // namespace assets
