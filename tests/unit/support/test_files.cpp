/*
 * Writes and reads whole files in binary mode, so bytes pass through unchanged.
 */
#include "test_files.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvel::test {

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream state is checked after the write, so a failure to open or to write throws.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace corvel::test
