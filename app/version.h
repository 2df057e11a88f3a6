// The program's version: the project's version in CMake and, when the build came from a git
// checkout, the revision it was built from (written at build time, so it follows new commits).
#pragma once

namespace app {

extern const char* const kVersion;   // "0.1.0"
extern const char* const kRevision;  // "3f2a9c1e0b" or "3f2a9c1e0b-dirty"; "" outside git

}  // namespace app
