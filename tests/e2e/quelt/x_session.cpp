/*
 * Runs the processes the end-to-end tests need: a private Xvfb server, and children whose standard
 * output comes back through a pipe and is read line by line. spawn is the one fork/exec path for
 * both. It gives the child exactly the environment passed in and standard input from /dev/null,
 * and it closes descriptors 3 to 1023 except one kept on purpose, which Xvfb uses to report its
 * display number. Child owns a pid and the read end of its pipe; wait reaps the pid once and
 * caches the status, and the destructor kills and reaps a child that was never waited for. capture
 * combines these for commands run to completion, and test_environment builds the isolated
 * GTK/WebKit environment aimed at a display.
 */
#include "x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvel::test {

namespace {

// The pointers point into the strings' own buffers, so `items` must stay alive and unchanged while
// the result is used; the trailing null ends the array as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Waits for pid to end within timeout; kills it (SIGKILL) when it does not. Returns the wait status.
int reap(pid_t pid, std::chrono::milliseconds timeout) {
    // Polls every 20 ms instead of blocking, so the timeout holds; WNOHANG returns 0 while the
    // child still runs.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        // A waitpid error, such as a pid that is already reaped, gives -1 without a kill.
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the deadline, SIGKILL and then a blocking wait, so no zombie is left.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return status;
}

// Every string and pointer array is built before fork, so the child only duplicates, closes and
// execs; keep_fd -1 keeps no extra descriptor.
pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int out_fd,
            int keep_fd = -1, bool merge_stderr = false) {
    std::vector<std::string> env_items;
    for (const auto& [k, v] : env) env_items.push_back(k + "=" + v);
    auto c_argv = c_strings(argv);
    auto c_env = c_strings(env_items);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // With out_fd -1 the child keeps the parent's standard output.
        if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
        if (out_fd >= 0 && merge_stderr) dup2(out_fd, STDERR_FILENO);
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, STDIN_FILENO);
        // Closes inherited descriptors up to 1023, including the original pipe end already copied
        // onto descriptor 1; keep_fd survives so Xvfb can write to the number on its command line.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keep_fd) close(fd);
        execvpe(c_argv[0], c_argv.data(), c_env.data());
        // Status 127 reports a failed exec; _exit skips the parent's atexit handlers and copied
        // stdio buffers.
        _exit(127);
    }
    return pid;
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp replaces XXXXXX in place, so the pattern becomes the created path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quelt-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             bool merge_stderr) {
    int fds[2];
    // O_CLOEXEC keeps these ends out of later children; the dup2 copy on the child's standard
    // output is not close-on-exec, so it survives exec.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = spawn(argv, env, fds[1], -1, merge_stderr);
    // With the parent's write end closed, read sees end of file once the child and any descendant
    // holding the pipe have exited.
    close(fds[1]);
    out_fd_ = fds[0];
}

Child::~Child() {
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
}

std::optional<std::string> Child::read_line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // A complete line already buffered is returned before reading more, without its newline.
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Deadline passed with no full line: a partial line stays buffered for the next call.
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        // A poll timeout or error loops back, and the deadline check ends the loop.
        if (r <= 0) continue;
        char chunk[4096];
        ssize_t n = read(out_fd_, chunk, sizeof chunk);
        // At end of file a trailing fragment without a newline is returned as a last line; later
        // calls get nullopt.
        if (n <= 0) {
            if (buffer_.empty()) return std::nullopt;
            // The moved-from string is valid but unspecified, so clear makes it empty for later
            // calls.
            std::string rest = std::move(buffer_);
            buffer_.clear();
            return rest;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void Child::signal(int sig) const {
    // After reaping, the pid may belong to another process, so no signal is sent.
    if (!reaped_) kill(pid_, sig);
}

// Only the first call reaps, using its timeout; later calls return the cached status.
int Child::wait(std::chrono::milliseconds timeout) {
    if (!reaped_) {
        status_ = reap(pid_, timeout);
        reaped_ = true;
    }
    return status_;
}

std::string capture(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    std::chrono::milliseconds timeout) {
    // No merge_stderr, so the child's standard error goes to this process's standard error.
    Child child(argv, env);
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = child.read_line(deadline)) out += *line + "\n";
    // If output stopped at the deadline while the child still runs, it gets 2 s before SIGKILL.
    child.wait(std::chrono::seconds(2));
    return out;
}

Xvfb::Xvfb() {
    int fds[2];
    // A plain pipe, since the write end must survive exec into Xvfb as keep_fd.
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::map<std::string, std::string> env{
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
    pid_ = spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
        env, -1, fds[1]);
    close(fds[1]);
    // Xvfb writes the display number once it accepts clients; bounded so a broken server cannot hang us.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        // 200 ms slices; the outer deadline bounds the total wait to 20 s.
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        // End of file or a read error stops reading, keeping any digits already read.
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // Nothing read: kill and reap here, because a constructor that throws never runs the
    // destructor.
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    // E.g. Xvfb writes "99\n" and display_ becomes ":99".
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        // SIGTERM first; reap sends SIGKILL if Xvfb is still running after 5 s.
        kill(pid_, SIGTERM);
        reap(pid_, std::chrono::seconds(5));
    }
}

std::map<std::string, std::string> test_environment(const std::string& display,
                                                    const std::filesystem::path& home) {
    // Only data and runtime are created; config and cache are only named in the environment.
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "runtime");
    // owner_all gives mode 0700, the permission the XDG runtime directory must have.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // The bus address points to a socket that does not exist, so no session bus connection can
    // succeed.
    return {
        {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"DISPLAY", display},
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_RUNTIME_DIR", (home / "runtime").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
    };
}

}  // namespace corvel::test
