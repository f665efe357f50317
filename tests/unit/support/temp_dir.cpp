/*
 * Creates a unique directory through mkdtemp, and the destructor removes it with all its contents,
 * ignoring errors.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace corvel::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvel-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so `pattern` then holds the created path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvel::test
