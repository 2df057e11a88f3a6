/*
 * Works out where the program's files live on the host, words the messages about what was found
 * there, and reads and writes whole files. A folder that cannot be determined is an empty string,
 * which the functions building on it test for before joining a path. The ROM search and the window
 * size each have a form that works on its arguments alone and one that gathers them from the
 * process and its environment.
 */
#include "host_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace app {

namespace fs = std::filesystem;

namespace {

std::string join(const std::string& a, const std::string& b) {
  return (fs::path(a) / b).string();
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// One "%d" of a scan: optional white space, an optional sign, decimal digits.
const char* scanInt(const char* p, int64_t& out) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  while (*p >= '0' && *p <= '9') p++;
  if (p == digits) return nullptr;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits, p, v);
  // The digits are read unsigned and capped at 2^62, so the negation below cannot overflow. A
  // digit run too long for 64 bits fails in from_chars.
  if (ec != std::errc() || end != p || v > (uint64_t{1} << 62)) return nullptr;
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return p;
}

}  // namespace

// The order of the list is the order of preference. The argument has to stay in front, because
// missingReport takes the first place to be the given path. Places under an empty folder name are
// left out.
std::vector<std::string> romSearch(const std::optional<std::string>& firstArg,
                                   const std::string& programFolder, const std::string& homeFolder,
                                   const std::string& userRomFolder) {
  std::vector<std::string> list;
  if (firstArg) list.push_back(*firstArg);
  if (!programFolder.empty()) {
    list.push_back(join(programFolder, "dravonek.zip"));
    list.push_back(join(join(programFolder, "roms"), "dravonek.zip"));
    list.push_back(join(programFolder, "roms"));
  }
  list.push_back("dravonek.zip");
  list.push_back(join("roms", "dravonek.zip"));
  if (!homeFolder.empty()) list.push_back(join(homeFolder, "dravonek.zip"));
  if (!userRomFolder.empty()) list.push_back(userRomFolder);
  return list;
}

std::vector<std::string> romSearch(int argc, const char* const* argv) {
  std::optional<std::string> first;
  if (argc > 1 && argv[1]) first = argv[1];
  return romSearch(first, programFolder(), homeFolder(), userRomFolder());
}

std::string userRomFolder() {
  std::string data = env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one, as the XDG base directory rules ask.
  if (data.empty() || data[0] != '/') {
    const std::string home = homeFolder();
    if (home.empty()) return {};
    data = join(join(home, ".local"), "share");
  }
  return join(join(data, "dravonek"), "roms");
}

// Blanks may precede either number and text after the height is ignored: " 640x480 fps" gives 640
// by 480. "640 x480" fails, because the x must follow the width directly.
std::optional<std::pair<int, int>> scanSize(const char* value) {
  if (!value) return std::nullopt;
  int64_t width = 0, height = 0;
  const char* rest = scanInt(value, width);
  if (!rest || *rest != 'x') return std::nullopt;
  if (!scanInt(rest + 1, height)) return std::nullopt;
  // A cap, not only a floor: a window of billions of pixels cannot be created.
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return std::nullopt;
  return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

std::pair<int, int> parseWinSize(const char* value) {
  return scanSize(value).value_or(std::make_pair(1280, 960));
}

// A null or empty value gives 1280x960 silently. A non-empty value that scanSize refuses, such as
// "0x480", gives the same size and a warning.
std::pair<int, int> winSizeChecked(const char* value, std::string& warning) {
  warning.clear();
  const std::pair<int, int> size = parseWinSize(value);
  if (value && *value && !scanSize(value)) {
    warning = "dravonek: DRAVONEK_WIN='" + std::string(value) +
              "' refused (WIDTHxHEIGHT, each side 1 to 16384); the window is " +
              std::to_string(size.first) + "x" + std::to_string(size.second);
  }
  return size;
}

std::pair<int, int> winSize() {
  return parseWinSize(std::getenv("DRAVONEK_WIN"));
}

std::string programFolder() {
  std::error_code ec;
  // The link names the running binary whatever the working folder or argv[0] is. Where it cannot
  // be read, the folder is empty.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

std::string homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  // The account database is asked only when HOME is unset or empty.
  if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
    return account->pw_dir;
  }
  return {};
}

std::string configFolder() {
#if defined(_WIN32)
  return env("AppData");
#elif defined(__APPLE__)
  std::string home = homeFolder();
  return home.empty() ? std::string() : join(join(home, "Library"), "Application Support");
#else
  std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  // HOME is read directly here, without homeFolder's fallback to the account database.
  std::string home = env("HOME");
  return home.empty() ? std::string() : join(home, ".config");
#endif
}

std::string appConfigFolder() {
  std::string config = configFolder();
  if (config.empty()) return {};
  std::string dir = join(config, "dravonek");
  std::error_code ec;
  // Only a folder made here gets 0755: the user's own choice (a read-only or private folder)
  // is left as it is.
  if (fs::create_directories(dir, ec) && !ec) {
    // Set explicitly because the umask may have removed bits when the folder was created.
    fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
  }
  return dir;
}

std::vector<std::string> testCartridgePlaces(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  const fs::path bin(programFolder);
  // lexically_normal folds "." and ".." as text, without looking at the disk.
  return {(bin / DRAVONEK_DATA_FROM_BIN / "dravonek-test.zip").lexically_normal().string(),
          (bin / "cartridge" / "dravonek-test.zip").string()};
}

std::optional<std::string> findTestCartridge() {
  for (const std::string& place : testCartridgePlaces(programFolder())) {
    std::error_code ec;
    // With ec, a place that cannot be examined counts as no match instead of throwing.
    if (fs::is_regular_file(place, ec)) return place;
  }
  return std::nullopt;
}

bool inBuildTree(const std::string& programFolder) {
  if (programFolder.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(programFolder) / "cartridge" / "dravonek-test.zip", ec);
}

std::string missingMessage(const assets::MissingError& error) {
  std::string message =
      "Dravonek ROMs not found or incomplete.\n\n"
      "Put your dravonek.zip (the 'dravonek' ROM set) next to this program.\n\n"
      "Missing:";
  for (const std::string& name : error.Missing) message += "\n  " + name;
  return message;
}

// The test cartridge title needs one distinct origin that is also one of the cartridge places.
// Otherwise each origin is listed once: a.zip, b.zip, a.zip ends the title with "a.zip, b.zip".
std::string windowTitle(const assets::LoadResult& result,
                        const std::vector<std::string>& cartridgePlaces) {
  if (!result.roms) return "Dravonek";
  auto same = [](const std::string& one, const std::string& other) {
    std::error_code ec;
    // Compares file identity, not spelling, so a symlink or a relative path still matches. An
    // error, such as a missing file, counts as different.
    return fs::equivalent(one, other, ec) && !ec;
  };
  std::vector<std::string> from;  // distinct, in the table's order
  for (const std::string& origin : result.Found) {
    if (std::find(from.begin(), from.end(), origin) == from.end()) from.push_back(origin);
  }
  if (from.size() == 1) {
    for (const std::string& cartridge : cartridgePlaces) {
      if (same(from[0], cartridge)) return "Dravonek \u2014 test cartridge";
    }
  }
  std::string title = "Dravonek \u2014 ROM set from ";
  for (size_t i = 0; i < from.size(); i++) title += (i ? ", " : "") + from[i];
  return title;
}

std::string missingReport(const assets::LoadResult& result, bool givenPath,
                          const std::string& userRomFolder, bool buildTree) {
  std::string message = result.error ? missingMessage(*result.error) : std::string();
  std::string notes;
  // Only a path the user gave earns this note; an absent default place shows just in the list
  // below.
  if (givenPath && !result.Places.empty() && result.Places[0].State == assets::placeState::absent) {
    notes += "\nno such file or folder: " + result.Places[0].Path;
  }
  for (const std::string& zip : result.Unreadable) notes += "\nunreadable zip archive: " + zip;
  if (!notes.empty()) message += "\n" + notes;
  message += "\n\nSearched, in this order:";
  for (const assets::placeResult& place : result.Places) {
    const char* what = place.State == assets::placeState::read     ? "read"
                       : place.State == assets::placeState::absent ? "not there"
                                                                   : "unreadable";
    message += "\n  " + place.Path + "  (" + what + ")";
  }
  if (!userRomFolder.empty()) {
    message += "\n\nYou can also put the files (or dravonek.zip) in\n  " + userRomFolder;
  }
  message +=
      buildTree
          ? "\n\nscripts/run.sh with no argument, or dravonek --test-cartridge, runs the bundled\n"
            "test cartridge."
          : "\n\ndravonek --test-cartridge runs the bundled test cartridge.";
  return message;
}

std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO. The type is then
  // checked on the open descriptor, so it is the type of the very file being read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Room for what the file holds now, and more only as it turns out longer (it may be growing):
  // a limit of a gigabyte must not cost a gigabyte of zeroed memory for a small file.
  const size_t held = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  // The extra byte lets end of file show without growing the buffer: a 100-byte file gets 101
  // bytes, and once 100 are read the next read returns 0. A file longer than limit comes back cut
  // to limit bytes.
  std::vector<uint8_t> data(std::min(limit, held + 1));
  size_t got = 0;
  while (got < limit) {
    if (got == data.size()) data.resize(std::min(limit, std::max(data.size() * 2, size_t{4096})));
    ssize_t count = ::read(fd, data.data() + got, data.size() - got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (count == 0) break;
    got += static_cast<size_t>(count);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

std::optional<std::array<uint8_t, nvramSize>> loadNVRAM(const std::string& path) {
  // Reading up to one byte more than expected makes a longer file show up as the wrong size
  // instead of being cut to fit.
  auto data = readRegularFile(path, nvramSize + 1);
  if (!data || data->size() != nvramSize) return std::nullopt;
  std::array<uint8_t, nvramSize> cells{};
  // Only the low four bits of a byte are kept: 0xF7 becomes 0x07.
  for (size_t i = 0; i < cells.size(); i++) cells[i] = (*data)[i] & 0x0F;
  return cells;
}

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> data, unsigned mode) {
  // The temporary file sits in the same folder as path, because rename cannot cross file systems.
  std::string tempPath = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tempPath.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600, so the requested mode is set before the rename puts
  // it in place.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // A short write is no error: done advances and the loop sends the rest. A result of zero
    // counts as failure, so the loop cannot spin without progress.
    if (written <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(written);
  }
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty file under the old name.
  if (ok) ok = ::fsync(fd) == 0;
  // close runs after a failure too, to release the descriptor, and its own error counts because a
  // file system may report a failed write only then.
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tempPath.c_str(), path.c_str()) == 0;
  // Until the rename succeeds path is untouched, so a failure leaves just the temporary file to
  // remove.
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

}  // namespace app
