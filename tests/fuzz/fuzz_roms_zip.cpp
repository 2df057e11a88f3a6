// The ROM loader fed arbitrary bytes as a zip archive: the archive reader must never crash,
// hang or read past its limits, and whatever it accepts must obey the loader's contract.
#include <algorithm>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "fuzz_input.h"
#include "scratch.h"

namespace {

using fuzz::check;

// Found and Missing describe the same rows: every table row is in exactly one of them, and
// Missing keeps table order.
void checkRows(const assets::LoadResult& r, const std::string& location) {
  check((r.roms != nullptr) != r.error.has_value(), "a result is either a set or an error");
  size_t next = 0;  // position in Missing
  for (size_t row = 0; row < assets::romTable.size(); row++) {
    const bool missing = r.error && next < r.error->Missing.size() &&
                         r.error->Missing[next] == assets::romTable[row].Name;
    if (missing) next++;
    check(missing == r.Found[row].empty(), "a row is either found or missing");
    check(r.Found[row].empty() || r.Found[row] == location, "a row found elsewhere");
  }
  check(!r.error || next == r.error->Missing.size(), "Missing names rows out of table order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchDir() + "/input.zip";
  fuzz::WriteFile(path, {data, size});

  std::vector<std::vector<uint8_t>> files;
  std::vector<std::string> origins;
  const auto err = assets::collect(path, files, &origins);
  check(files.size() == origins.size(), "one origin per collected file");
  for (size_t i = 0; i < files.size(); i++) {
    check(files[i].size() <= assets::maxFileSize, "an oversized entry was collected");
    check(origins[i] == path, "an entry's origin is not its archive");
  }
  check(!err || files.empty(), "an archive that cannot be opened yields no files");

  const assets::LoadResult r = assets::Load({path});
  checkRows(r, path);
  if (r.error) {
    const auto& sources = r.error->Sources;
    check(sources.size() == (err ? 0u : 1u), "Sources holds exactly the openable locations");
    check(sources.empty() || sources[0] == path, "Sources names another location");
  }
  return 0;
}
