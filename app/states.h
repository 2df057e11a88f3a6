// State slots: nine machine states per ROM set, one file each in states/ beside nvram.bin, written
// like nvram.bin through a temporary file and a rename so that a failed write leaves the slot's
// old file whole. And the one backup of nvram.bin that a load makes: the loaded state brings its
// own NVRAM cells, so the high scores the file held until then are kept once as nvram.bin.bak.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr int kStateSlots = 9;  // slots 1 to 9

// The slot after slot, 9 wrapping to 1.
int nextSlot(int slot);

// "<folder of nvram.bin>/states", or "" when nvPath is "" (no configuration folder).
std::string stateFolder(const std::string& nvPath);
// The slot's file: "<folder>/<set identity>-<slot>.state"; "" when folder is "".
std::string statePath(const std::string& folder, std::string_view setIdentity, int slot);

// The file write used for slots (writeFileAtomic in the program; tests put a failing disk here).
using fileWrite = bool (*)(const std::string& path, std::span<const uint8_t> data, unsigned mode);

// Writes a slot's file, making the folder first. "" when written; else the toast saying why not
// (the slot's previous file, if any, is then as it was).
std::string writeStateFile(const std::string& path, std::span<const uint8_t> bytes,
                           fileWrite write);

enum class stateFile { read, absent, unreadable };
// Reads a slot's file into out (its storage reused). Files larger than limit are unreadable.
stateFile readStateFile(const std::string& path, std::vector<uint8_t>& out, size_t limit);

// Toast texts.
std::string stateSavedText(int slot);   // "STATE 3 SAVED"
std::string stateLoadedText(int slot);  // "STATE 3 LOADED"
std::string noStateText(int slot);      // "NO STATE IN SLOT 3"
std::string stateSlotText(int slot);    // "STATE SLOT 3"

// Before the first nvram.bin write after a load: nvram.bin, if there is one, is copied to
// nvram.bin.bak (through a temporary file and a rename, replacing an older backup). False when
// there was a file and the copy failed.
bool keepNVRAMBackup(const std::string& nvPath, fileWrite write);

}  // namespace app
