/*
 * Finds the program, home and config folders, lists the places to look for ROMs, and reads and
 * writes small files whole. An unknown folder is an empty string, which the path builders test for
 * before joining anything to it. Reading goes through readRegularFile, which caps the size and
 * refuses anything but a regular file; writing goes through writeFileAtomic, which renames a
 * finished temporary file over the old one.
 */
#include "startup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // The bound of 2^62 keeps both the cast and the negation inside int64_t. out is written only
  // when the scan succeeds.
  if (ec != std::errc() || end != p || v > (uint64_t{1} << 62)) return nullptr;
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return p;
}

}  // namespace

std::vector<std::string> romSearch(const std::optional<std::string>& firstArg,
                                   const std::string& programFolder,
                                   const std::string& homeFolder) {
  std::vector<std::string> list;
  if (firstArg) list.push_back(*firstArg);
  // An unknown folder is skipped, because names joined to "" would become relative and point into
  // the working directory.
  if (!programFolder.empty()) {
    list.push_back(join(programFolder, "dravonek.zip"));
    list.push_back(join(join(programFolder, "roms"), "dravonek.zip"));
    list.push_back(join(programFolder, "roms"));
  }
  list.push_back("dravonek.zip");
  list.push_back(join("roms", "dravonek.zip"));
  if (!homeFolder.empty()) list.push_back(join(homeFolder, "dravonek.zip"));
  return list;
}

std::vector<std::string> romSearch(int argc, const char* const* argv) {
  std::optional<std::string> first;
  if (argc > 1 && argv[1]) first = argv[1];
  return romSearch(first, programFolder(), homeFolder());
}

std::optional<std::pair<int, int>> scanSize(const char* value) {
  if (!value) return std::nullopt;
  int64_t w = 0, h = 0;
  const char* p = scanInt(value, w);
  // The first scan must stop exactly at the x: "800x600" leaves p there with w = 800, and the
  // second scan starts one further on. Text after the height is not looked at.
  if (!p || *p != 'x') return std::nullopt;
  if (!scanInt(p + 1, h)) return std::nullopt;
  // A cap, not only a floor: a window of billions of pixels cannot be created.
  if (w < 1 || h < 1 || w > 16384 || h > 16384) return std::nullopt;
  return std::make_pair(static_cast<int>(w), static_cast<int>(h));
}

std::pair<int, int> parseWinSize(const char* value) {
  return scanSize(value).value_or(std::make_pair(1280, 960));
}

std::pair<int, int> winSize() {
  return parseWinSize(std::getenv("DRAVONEK_WIN"));
}

std::string programFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Where the link cannot be read, the folder is unknown and the places built on it drop out.
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

std::string homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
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
  // A relative value is passed over, as its meaning would change with the working directory.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = env("HOME");
  return home.empty() ? std::string() : join(home, ".config");
#endif
}

std::string appConfigFolder() {
  std::string c = configFolder();
  if (c.empty()) return {};
  std::string dir = join(c, "dravonek");
  std::error_code ec;
  // Only a folder made here gets 0755: the user's own choice (a read-only or private folder)
  // is left as it is.
  if (fs::create_directories(dir, ec) && !ec) {
    // Creation is subject to the umask, so the exact bits are set afterwards.
    fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
  }
  return dir;
}

std::vector<std::string> testCartridgePlaces(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  const fs::path bin(programFolder);
  return {(bin / DRAVONEK_DATA_FROM_BIN / "dravonek-test.zip").lexically_normal().string(),
          (bin / "cartridge" / "dravonek-test.zip").string()};
}

std::optional<std::string> findTestCartridge() {
  for (const std::string& place : testCartridgePlaces(programFolder())) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) return place;
  }
  return std::nullopt;
}

std::string missingMessage(const assets::MissingError& e) {
  std::string m =
      "Dravonek ROMs not found or incomplete.\n\n"
      "Put your dravonek.zip (the 'dravonek' ROM set) next to this program.\n\n"
      "Missing:";
  for (const std::string& name : e.Missing) m += "\n  " + name;
  return m;
}

// Returns at most limit bytes and does not say whether the file went on. A caller that must tell
// asks for one byte more than it accepts, as loadNVRAM does with nvramSize + 1.
std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then checked
  // on the open descriptor, so the file checked is the file read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> data(limit);
  size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, data.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    // End of file before the limit; the buffer is cut to the bytes received below.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

std::optional<std::array<uint8_t, nvramSize>> loadNVRAM(const std::string& path) {
  auto data = readRegularFile(path, nvramSize + 1);
  // A file one byte short or long is refused whole, so cells are never filled in part.
  if (!data || data->size() != nvramSize) return std::nullopt;
  std::array<uint8_t, nvramSize> cells{};
  // Only the low four bits of each byte are kept: 0xF7 becomes 0x07.
  for (size_t i = 0; i < cells.size(); i++) cells[i] = (*data)[i] & 0x0F;
  return cells;
}

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> data, unsigned mode) {
  // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
  // replaces the X's in place, so tmp then holds the real name for the rename or the unlink.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone; fchmod gives it the requested mode, untouched by
  // the umask.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure too, or the loop could spin without progress.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty file under the old name.
  if (ok) ok = ::fsync(fd) == 0;
  // The descriptor is closed on success and failure alike, and an error reported only at close
  // still prevents the rename.
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace app
