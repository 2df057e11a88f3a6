// Running the programs under test as a user would, and reading back what they write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Runs `program args` through the shell with standard error joined to standard output; returns
// the exit status (-1 when it did not exit normally) and fills out with the output.
int runProgram(const std::string& program, const std::string& args, std::string* out = nullptr);

// The samples of a mono 32-bit float WAV file's data chunk, as far as the bytes hold them.
std::vector<float> wavSamples(const std::vector<uint8_t>& bytes);

}  // namespace testsupport
