#pragma once
// Test plumbing: a temporary directory, child processes with a piped standard output, and a private
// Xvfb display. Everything started here is ended (by pid) when its owner goes.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Child {
public:
    // Starts argv[0] (looked up in PATH) with exactly `env`; its standard output (and, with
    // `merge_stderr`, its standard error) is readable by lines.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          bool merge_stderr = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next line, or nullopt at end of output or when `deadline` passes.
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    void signal(int sig) const;
    // Waits for the exit (bounded by `timeout`, then SIGKILL); the status as waitpid gives it.
    int wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs a command to its end (bounded by `timeout`) and gives its standard output.
std::string capture(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The environment for GTK and WebKit in tests: no session bus, memory settings, no accessibility bridge,
// private home and XDG directories under `home`.
std::map<std::string, std::string> test_environment(const std::string& display,
                                                    const std::filesystem::path& home);

}  // namespace corvel::test
