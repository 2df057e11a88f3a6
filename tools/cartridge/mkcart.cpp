// Builds the Dravonek test cartridge: a homebrew program set (not the original game) cut into
// the 13 files of the machine's ROM set, each with its table size and, after four spare
// bytes (or the ignored upper nibbles of a 4-bit PROM) are rewritten, its table CRC-32, so
// that the ROM loader accepts it. Writes them with a README.txt into one zip archive.
//
//   mkcart --main main.bin --sound sound.bin --mathbox mathbox.bin -o dravonek-test.zip
//
// main.bin: the main program image $3000-$11FFF (vector ROM at $3000, banked ROM at $6000 and
// $10000, program at $8000); sound.bin: the sound image $C000-$FFFF; mathbox.bin: the four
// microcode PROMs, 1024 bytes each. The state PROM comes from the test-support library.
#include <zip.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "avg_prom.h"
#include "crc_forge.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Spare { Bytes, UpperNibbles };

struct RomFile {
  const char* name;
  uint32_t crc;
  size_t size;
  Spare spare;
};

// The machine's ROM set, in its table order.
constexpr std::array<RomFile, 13> kRomTable = {{
    {"136021-214.1f", 0x04F1876E, 16384, Spare::Bytes},
    {"136021-102.1hj", 0xF725E344, 8192, Spare::Bytes},
    {"136021-203.1jk", 0xF6DA0A00, 8192, Spare::Bytes},
    {"136021-104.1kl", 0x7E406703, 8192, Spare::Bytes},
    {"136021-206.1m", 0xC7E51237, 8192, Spare::Bytes},
    {"136021-105.1l", 0x538E7D2F, 4096, Spare::Bytes},
    {"136021-107.1jk", 0xDBF3AEA2, 8192, Spare::Bytes},
    {"136021-208.1h", 0xE38070A8, 8192, Spare::Bytes},
    {"136021-109.4b", 0x82FC3EB2, 256, Spare::UpperNibbles},
    {"136021-110.7h", 0x810E040E, 1024, Spare::UpperNibbles},
    {"136021-111.7j", 0xAE69881C, 1024, Spare::UpperNibbles},
    {"136021-112.7k", 0xECF22628, 1024, Spare::UpperNibbles},
    {"136021-113.7l", 0x83FEBFDE, 1024, Spare::UpperNibbles},
}};

// The program sources leave the four bytes at this distance from the end of every program
// file unused (0xFF), just below the vector table of the files that hold one.
constexpr size_t kSpareFromEnd = 20;

constexpr uint32_t kMainBase = 0x3000;
constexpr size_t kMainSize = 0x12000 - kMainBase;
constexpr uint32_t kSoundBase = 0xC000;
constexpr size_t kSoundSize = 0x4000;

constexpr const char* kReadme =
    "DRAVONEK TEST CARTRIDGE\n"
    "=======================\n"
    "\n"
    "This is NOT the original arcade game. It is a homebrew test program written for the\n"
    "Dravonek emulator, laid out as the 13 files of the machine's ROM set so that the\n"
    "emulator's loader accepts it. It contains no code or data of the original game.\n"
    "\n"
    "Each file has the size of its ROM set entry; four otherwise unused bytes of each\n"
    "program file (and the ignored upper four bits of the 4-bit PROMs) were set so that its\n"
    "CRC-32 matches the entry.\n"
    "\n"
    "It shows a test pattern, a rotating wireframe computed by the matrix processor, a\n"
    "crosshair on the yoke, the CPU self-check result, the coin count (kept in the\n"
    "non-volatile RAM), the switch banks and the inputs. The fire buttons play sounds, a\n"
    "coin plays a short speech phrase.\n"
    "\n"
    "Sources: tools/cartridge in the Dravonek repository.\n";

std::optional<Bytes> ReadFile(const std::string& path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() != size) return std::nullopt;
  return data;
}

Bytes Slice(const Bytes& image, uint32_t imageBase, uint32_t address, size_t size) {
  const size_t at = address - imageBase;
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
               image.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Sets the file's spare bits so that its CRC-32 is the table's; false when the spare bits
// were not free (the program grew into them) or the forge failed.
bool Forge(const RomFile& row, Bytes& data) {
  if (data.size() != row.size) return false;
  if (row.spare == Spare::Bytes) {
    const size_t at = row.size - kSpareFromEnd;
    for (size_t i = at; i < at + 4; i++) {
      if (data[i] != 0xFF) return false;
    }
    if (!testsupport::ForceCRC32(data, at, row.crc)) return false;
  } else {
    for (uint8_t b : data) {
      if (b & 0xF0) return false;  // a 4-bit PROM image with stray upper bits
    }
    if (!testsupport::ForceCRC32UpperNibbles(data, 0, row.crc)) return false;
  }
  return testsupport::CRC32(data) == row.crc;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mkcart: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mainPath, soundPath, mathPath, outPath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--main") {
      mainPath = argv[i + 1];
    } else if (flag == "--sound") {
      soundPath = argv[i + 1];
    } else if (flag == "--mathbox") {
      mathPath = argv[i + 1];
    } else if (flag == "-o") {
      outPath = argv[i + 1];
    } else {
      return Fail("unknown option " + flag);
    }
  }
  if (mainPath.empty() || soundPath.empty() || mathPath.empty() || outPath.empty()) {
    return Fail("usage: mkcart --main main.bin --sound sound.bin --mathbox mathbox.bin -o OUT");
  }
  const auto mainImage = ReadFile(mainPath, kMainSize);
  const auto soundImage = ReadFile(soundPath, kSoundSize);
  const auto mathImage = ReadFile(mathPath, 4096);
  if (!mainImage)
    return Fail(mainPath + ": missing or not " + std::to_string(kMainSize) + " bytes");
  if (!soundImage) return Fail(soundPath + ": missing or not 16384 bytes");
  if (!mathImage) return Fail(mathPath + ": missing or not 4096 bytes");

  std::array<Bytes, 13> files;
  {
    Bytes banked = Slice(*mainImage, kMainBase, 0x6000, 0x2000);
    const Bytes second = Slice(*mainImage, kMainBase, 0x10000, 0x2000);
    banked.insert(banked.end(), second.begin(), second.end());
    files[0] = std::move(banked);
  }
  for (int k = 0; k < 4; k++) {
    files[1 + k] = Slice(*mainImage, kMainBase, 0x8000 + 0x2000 * k, 0x2000);
  }
  files[5] = Slice(*mainImage, kMainBase, 0x3000, 0x1000);
  files[6] = Slice(*soundImage, kSoundBase, 0xC000, 0x2000);
  files[7] = Slice(*soundImage, kSoundBase, 0xE000, 0x2000);
  const std::array<uint8_t, 256> prom = testsupport::StatePROM();
  files[8] = Bytes(prom.begin(), prom.end());
  for (int k = 0; k < 4; k++) {
    files[9 + k] = Slice(*mathImage, 0, 0x400 * k, 0x400);
  }

  for (size_t i = 0; i < files.size(); i++) {
    if (!Forge(kRomTable[i], files[i])) {
      return Fail(std::string("cannot set the CRC of ") + kRomTable[i].name +
                  " (are its spare bytes still free?)");
    }
  }

  int error = 0;
  zip_t* zip = zip_open(outPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return Fail("cannot create " + outPath);
  // A fixed time stamp keeps the archive the same from build to build.
  constexpr time_t kStamp = 946684800;  // 2000-01-01
  auto add = [&](const char* name, const void* data, size_t size) {
    zip_source_t* src = zip_source_buffer(zip, data, size, 0);
    if (src == nullptr) return false;
    const zip_int64_t index = zip_file_add(zip, name, src, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(src);
      return false;
    }
    zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kStamp, 0);
    return true;
  };
  bool ok = add("README.txt", kReadme, std::strlen(kReadme));
  for (size_t i = 0; i < files.size() && ok; i++) {
    ok = add(kRomTable[i].name, files[i].data(), files[i].size());
  }
  if (!ok) {
    zip_discard(zip);
    return Fail("cannot add an entry to " + outPath);
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return Fail("cannot write " + outPath);
  }
  return 0;
}
