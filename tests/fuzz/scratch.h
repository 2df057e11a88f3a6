// A private scratch folder for targets that must hand their input to code through the file
// system. Created once per process under $TMPDIR (or /tmp) and removed when the process exits.
// The code under test sees it as /proc/self/fd/N, a name that is the same on every run: the
// folder's own name is random, and code that looks at the characters of a path would otherwise
// take other branches on every run, and a run of fixed seed would not repeat itself.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "fuzz_input.h"

namespace fuzz {

inline const std::string& ScratchDir() {
  // Never destroyed, so the exit handler below can still read them.
  static const std::string* dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/dravonek-fuzz-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "cannot create the scratch folder");
    return new std::string(tmpl);
  }();
  static const bool cleanup = std::atexit([] {
                                std::error_code ec;
                                std::filesystem::remove_all(*dir, ec);
                              }) == 0;
  (void)cleanup;
  static const std::string* seen = [] {
    const int fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return dir;
    auto* name = new std::string("/proc/self/fd/" + std::to_string(fd));
    if (::access(name->c_str(), W_OK) != 0) return dir;  // no /proc: the folder's own name
    return static_cast<const std::string*>(name);
  }();
  return *seen;
}

inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  check(out.good(), "cannot write a scratch file");
}

}  // namespace fuzz
