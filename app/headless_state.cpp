#include "headless_state.h"

#include <vector>

#include "host_files.h"

namespace app {

namespace {

// Far beyond any state of this machine (some 30 KB, more with many samples held).
constexpr size_t kMaxStateFile = size_t{64} << 20;

}  // namespace

std::string loadStateFile(board::Board& b, const std::string& path) {
  const auto bytes = readRegularFile(path, kMaxStateFile);
  if (!bytes) return "cannot read " + path;
  const std::string message = b.LoadState(*bytes);
  return message.empty() ? message : path + ": " + message;
}

std::string saveStateFile(const board::Board& b, const std::string& path) {
  std::vector<uint8_t> bytes;
  b.SaveState(bytes);
  return writeFileAtomic(path, bytes) ? "" : "cannot write " + path;
}

}  // namespace app
