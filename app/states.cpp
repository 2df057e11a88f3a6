/*
 * Derives the path of a state slot's file and moves the bytes to and from it, reporting each
 * outcome as a text or an enum value. The path of nvram.bin gives the folder, and the folder, set
 * identity and slot give the file. An empty path stays empty along that chain, and the read and
 * write functions answer it without touching the disk.
 */
#include "states.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host_files.h"

namespace app {

namespace fs = std::filesystem;

int nextSlot(int slot) {
  // Anything outside the range restarts at 1: 3 gives 4, while 9, 0 and -2 give 1.
  return slot >= kStateSlots || slot < 1 ? 1 : slot + 1;
}

std::string stateFolder(const std::string& nvPath) {
  if (nvPath.empty()) return {};
  return (fs::path(nvPath).parent_path() / "states").string();
}

std::string statePath(const std::string& folder, std::string_view setIdentity, int slot) {
  if (folder.empty()) return {};
  return (fs::path(folder) / (std::string(setIdentity) + "-" + std::to_string(slot) + ".state"))
      .string();
}

std::string writeStateFile(const std::string& path, std::span<const uint8_t> bytes,
                           fileWrite write) {
  if (path.empty()) return "NO CONFIGURATION FOLDER: STATE NOT SAVED";
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  if (!fs::is_directory(dir, ec)) {
    if (fs::create_directories(dir, ec) && !ec) {
      fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
    }
    // Asked again rather than trusting the creation result: what counts is that the folder is
    // there now, even if something else made it meanwhile.
    if (!fs::is_directory(dir, ec)) return "CANNOT MAKE THE STATES FOLDER: STATE NOT SAVED";
  }
  // Cleared so that an ENOSPC left by an earlier call is not taken for the cause of this failure.
  errno = 0;
  if (!write(path, bytes, 0644)) {
    if (errno == ENOSPC || errno == EDQUOT) return "DISK FULL: STATE NOT SAVED";
    return "CANNOT WRITE THE STATE FILE: STATE NOT SAVED";
  }
  return {};
}

stateFile readStateFile(const std::string& path, std::vector<uint8_t>& out, size_t limit) {
  // Emptied first, so an absent or unreadable file leaves no bytes of an earlier slot behind.
  out.clear();
  if (path.empty()) return stateFile::absent;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) return stateFile::absent;
  // The extra byte tells a file of exactly limit bytes, which is accepted, from a longer one.
  auto data = readRegularFile(path, limit + 1);
  if (!data || data->size() > limit) return stateFile::unreadable;
  out.assign(data->begin(), data->end());
  return stateFile::read;
}

std::string stateSavedText(int slot) {
  return "STATE " + std::to_string(slot) + " SAVED";
}
std::string stateLoadedText(int slot) {
  return "STATE " + std::to_string(slot) + " LOADED";
}
std::string noStateText(int slot) {
  return "NO STATE IN SLOT " + std::to_string(slot);
}
std::string stateSlotText(int slot) {
  return "STATE SLOT " + std::to_string(slot);
}

bool keepNVRAMBackup(const std::string& nvPath, fileWrite write) {
  if (nvPath.empty()) return true;
  std::error_code ec;
  // Having nothing to back up counts as success.
  if (!fs::exists(nvPath, ec)) return true;
  auto data = readRegularFile(nvPath, nvramSize + 1);
  if (!data) return false;
  return write(nvPath + ".bak", *data, 0644);
}

}  // namespace app
