#pragma once
// Whole files read and written by the unit tests. Any thread.
#include <filesystem>
#include <string>

namespace corvel::test {

// Throws std::runtime_error when the file cannot be written.
void write_file(const std::filesystem::path& path, const std::string& content);
// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace corvel::test
