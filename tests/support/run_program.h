// Running the programs under test as a user would, and reading back what they write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Runs `program args` through the shell with standard error joined to standard output; returns
// the exit status (-1 when it did not exit normally) and fills out with the output.
int runProgram(const std::string& program, const std::string& args, std::string* out = nullptr);

// A whole file's bytes (none when it cannot be read), in one read: the runs' lists and sound are
// megabytes, and reading them a character at a time took seconds in the sanitizer build.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path);

// The samples of a mono 32-bit float WAV file's data chunk, as far as the bytes hold them.
std::vector<float> wavSamples(const std::vector<uint8_t>& bytes);
// The same read from a WAV file.
std::vector<float> wavSamples(const std::filesystem::path& path);

}  // namespace testsupport
