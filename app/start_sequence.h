// The start-up sequence up to the window: settings, ROM set, machine, non-volatile RAM, the frame
// hook, switch banks, reset, menu, audio and the first applySettings. The renderer follows in the
// first tick, once the window's GL context exists.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/roms.h"
#include "game.h"

namespace app {

struct launchPlaces {
  std::vector<std::string> romSearch;  // ROM locations in search order
  bool givenPath = false;              // romSearch[0] was given on the command line
  std::string userRomFolder;           // named in the missing-files message; "" when unknown
  bool buildTree = false;              // the program runs from its build tree
  std::string configDir;               // <config>/dravonek, or "" when unknown
  std::string settingsFile;            // settings.json, or "" when unknown
};

// The places of this run: the ROM path given on the command line, the program's folder, the home
// and config folders.
launchPlaces defaultPlaces(const std::optional<std::string>& romPath);

// Fills g as start-up does and returns the ROM images the board refers to (null when the set is
// incomplete: g.err then holds the missing-files message). The caller sets g.audio beforehand
// when it wants one; start-up makes none itself when it is already set.
std::unique_ptr<assets::ROMs> startUp(game& g, const launchPlaces& where);

// The renderer factory for the first tick: the GPU beam renderer with the settings' look.
std::function<std::string()> gpuFactory(game& g);

}  // namespace app
