#pragma once
// A temporary directory for one test, shared by the unit-test areas. Any thread may create one; it is not
// meant to be shared between threads while it is destroyed.
#include <filesystem>

namespace corvel::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace corvel::test
