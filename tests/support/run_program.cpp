#include "run_program.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace testsupport {

int runProgram(const std::string& program, const std::string& args, std::string* out) {
  const std::string cmd = "'" + program + "' " + args + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int status = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  const std::streamoff size = f.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

std::vector<float> wavSamples(const std::vector<uint8_t>& b) {
  std::vector<float> s;
  // RIFF header, then chunks of id, little-endian length and a body padded to even length.
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at) + 4);
    const uint32_t n = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
    if (id == "data") {
      s.resize(std::min<size_t>(n, b.size() - at - 8) / 4);
      std::memcpy(s.data(), b.data() + at + 8, s.size() * 4);
      break;
    }
    at += 8 + size_t(n) + (n & 1);
  }
  return s;
}

std::vector<float> wavSamples(const std::filesystem::path& path) {
  return wavSamples(fileBytes(path));
}

}  // namespace testsupport
