// What start-up finds on the host before any window: the places the ROM set is searched for, the
// user's folders, the window size asked for in the environment, the missing-files message, the
// non-volatile RAM file, and the safe file writing that saving the settings and that RAM uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "assets/roms.h"

namespace app {

// The ROM search list: the first argument, then beside the program, then the working folder,
// then the home folder, then the user's ROM folder.
std::vector<std::string> romSearch(int argc, const char* const* argv);

// Same, with the program's folder, the home folder and the user's ROM folder given (each empty
// when unknown).
std::vector<std::string> romSearch(const std::optional<std::string>& firstArg,
                                   const std::string& programFolder, const std::string& homeFolder,
                                   const std::string& userRomFolder);

// Where a user drops ROM files: $XDG_DATA_HOME/dravonek/roms when that is an absolute path,
// else ~/.local/share/dravonek/roms; empty when neither is known.
std::string userRomFolder();

// The initial window size from DRAVONEK_WIN ("WIDTHxHEIGHT"), or 1280 x 960.
std::pair<int, int> winSize();
std::pair<int, int> parseWinSize(const char* value);
// The same for a value of DRAVONEK_WIN; a value that is set but refused leaves one line in
// warning naming it and the size used instead ("" otherwise).
std::pair<int, int> winSizeChecked(const char* value, std::string& warning);
// "WIDTHxHEIGHT" with each side 1 to 16384, or nothing.
std::optional<std::pair<int, int>> scanSize(const char* value);

std::string programFolder();  // folder of the running executable, empty when unknown
std::string homeFolder();     // empty when unknown
// The user's configuration folder by the platform's rule; empty when it cannot be determined.
std::string configFolder();
// The program's own folder inside it ("<config>/dravonek"), created if missing; empty when
// the configuration folder is unknown. A failure to create it is ignored.
std::string appConfigFolder();

// The places the bundled test cartridge may be, in order: the installed data folder
// (share/dravonek beside the program's bin folder), then the build tree's cartridge folder.
std::vector<std::string> testCartridgePlaces(const std::string& programFolder);
// The first of those that is a file; nothing when there is none.
std::optional<std::string> findTestCartridge();
// The program runs from its build tree (the cartridge is built beside it), where the source
// checkout's scripts/run.sh is at hand; an installed program has its cartridge in share/.
bool inBuildTree(const std::string& programFolder);

std::string missingMessage(const assets::MissingError& error);

// The window's title for what runs: "Dravonek — test cartridge" when the set is the bundled
// cartridge (one of cartridgePlaces), "Dravonek — ROM set from PATH" (every location that gave
// a file, in the table's order) otherwise, "Dravonek" when the set is incomplete.
std::string windowTitle(const assets::LoadResult& result,
                        const std::vector<std::string>& cartridgePlaces);

// The missing-files message followed by what was tried: a given path that does not exist, the
// zip archives that could not be read, every location searched in order with what was there,
// the user's ROM folder as the place for the files, and how to run the bundled test cartridge
// (scripts/run.sh too when buildTree). givenPath: the first location is the path given on the
// command line.
std::string missingReport(const assets::LoadResult& result, bool givenPath,
                          const std::string& userRomFolder, bool buildTree);

inline constexpr size_t nvramSize = 256;

// Reads nvram.bin: only a file of exactly 256 bytes counts. The cells are four bits wide, so
// the upper bits of each byte are dropped.
std::optional<std::array<uint8_t, nvramSize>> loadNVRAM(const std::string& path);

// Replaces path with data via a temporary file in the same folder and a rename, so the old file
// survives any failure part way. Returns false on failure (the temporary file is removed).
bool writeFileAtomic(const std::string& path, std::span<const uint8_t> data, unsigned mode = 0644);

// Reads at most limit bytes of a regular file; nothing for anything else.
std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit);

}  // namespace app
