#pragma once
// Small helpers shared by the tests that run scripts and children: temporary directories, environment changes
// that undo themselves, files and scripts, and standard-error capture.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace corvel::test {

// Writes an executable file (mode 0755).
void write_script(const std::filesystem::path& path, const std::string& content);
std::vector<std::string> split_lines(const std::string& text);

// Redirects file descriptor 2 into a temporary file until take() is called (or the scope ends).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string take();

private:
    int saved_ = -1;
    int file_ = -1;
};

// Processes whose process group is `pgid` and that are not zombies, read from /proc.
std::vector<int> live_processes_in_group(int pgid);

}  // namespace corvel::test
