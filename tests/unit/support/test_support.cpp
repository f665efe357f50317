/*
 * Helpers for tests that run scripts. They make executable files, split text into lines, capture
 * standard error in an unlinked temporary file, and list a process group's live members from
 * /proc.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvel::test {

void write_script(const std::filesystem::path& path, const std::string& content) {
    write_file(path, content);
    // The mode is set after writing, and write_file throws before this line if the write fails.
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A trailing newline adds no empty line: "a\nb\n" gives {"a", "b"}, "\n" gives {""} and ""
    // gives none.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

StderrCapture::StderrCapture() {
    // Flushes first, so that output buffered before the capture still goes to the real stderr.
    std::fflush(stderr);
    char name[] = "/tmp/corvel-stderr-XXXXXX";
    file_ = ::mkstemp(name);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    ::unlink(name);
    // Keeps the original descriptor 2 so take() can put it back; the file was already unlinked, so
    // it vanishes once its last descriptor closes.
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() { take(); }

std::string StderrCapture::take() {
    // saved_ is -1 after the first take(), so a later call or the destructor returns empty and
    // touches no descriptor.
    if (saved_ < 0) return {};
    // Flushes while descriptor 2 still points at the file, so buffered output is captured.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::string text;
    ::lseek(file_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(file_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(file_);
    file_ = -1;
    return text;
}

std::vector<int> live_processes_in_group(int pgid) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips entries of /proc that are not process numbers, such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // pid (comm) state ppid pgrp ...; comm may hold spaces, so read after the last ')'.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        int ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        // For "42 (a b) S 1 40 ...", the fields read are state S, ppid 1 and pgrp 40. A process
        // that has vanished reads as empty, has no ')' and is skipped.
        if (pgrp == pgid && state != 'Z' && state != 'X') found.push_back(std::stoi(name));
    }
    return found;
}

}  // namespace corvel::test
