// A private scratch folder for targets that must hand their input to code through the file
// system. Created once per process under $TMPDIR (or /tmp) and removed when the process exits.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "fuzz_input.h"

namespace fuzz {

inline const std::string& ScratchDir() {
  // Never destroyed, so the exit handler below can still read it.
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
  return *dir;
}

inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  check(out.good(), "cannot write a scratch file");
}

}  // namespace fuzz
