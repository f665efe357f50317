#include "quelt/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/child_process_shared.hpp"
#include "quelt/paths.hpp"

namespace quelt {

ChildProcess::ChildProcess(std::shared_ptr<detail::ChildShared> shared, int stdin_fd)
    : shared_(std::move(shared)), stdin_fd_(stdin_fd) {}

ChildProcess::~ChildProcess() { close_stdin(); }

int ChildProcess::pid() const { return shared_->pid; }

namespace {

constexpr auto kSupervisedKillWait = std::chrono::seconds(2);

std::string stdin_write_error() {
    return std::string("cannot write to the child's standard input: ") + std::strerror(errno);
}

// Waits for room in the (non-blocking) pipe. Unbounded on purpose: the blocking writer's contract.
bool wait_writable(int fd) {
    pollfd writable{fd, POLLOUT, 0};
    for (;;) {
        int rc = ::poll(&writable, 1, -1);
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

// Writes `bytes` on, waiting for room whenever the pipe is full.
bool write_waiting(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            if (!wait_writable(fd)) return false;
        } else if (written < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<void> ChildProcess::write_stdin(std::string_view bytes) {
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ < 0) return fail("the child's standard input is closed");
    if (!write_waiting(stdin_fd_, bytes)) return fail(stdin_write_error());
    return {};
}

Result<bool> ChildProcess::try_write_stdin(std::string_view bytes) {
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ < 0) return fail("the child's standard input is closed");
    if (bytes.empty()) return true;
    ssize_t written;
    do {
        written = ::write(stdin_fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        if (errno == EAGAIN) return false;
        return fail(stdin_write_error());
    }
    // Only a text longer than PIPE_BUF can be cut; its rest must follow, or the line would be torn.
    if (!write_waiting(stdin_fd_, bytes.substr(static_cast<std::size_t>(written))))
        return fail(stdin_write_error());
    return true;
}

void ChildProcess::close_stdin() {
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
}

bool ChildProcess::send_signal(int signal) {
    std::lock_guard lock(shared_->reap_mutex);
    if (shared_->reaped) return false;
    if (signal == SIGKILL && shared_->supervisor_socket >= 0)
        return ::shutdown(shared_->supervisor_socket, SHUT_RDWR) == 0;
    // While the leader is unreaped its pid is also its group's number, and neither can be reused.
    return ::kill(shared_->own_group ? -shared_->pid : shared_->pid, signal) == 0;
}

Result<void> ChildProcess::kill() {
    Result<void> result;
    bool supervised_kill = false;
    {
        std::lock_guard lock(shared_->reap_mutex);
        if (!shared_->reaped && shared_->supervisor_socket >= 0) {
            supervised_kill = ::shutdown(shared_->supervisor_socket, SHUT_RDWR) == 0;
        } else if (!shared_->reaped &&
                   ::kill(shared_->own_group ? -shared_->pid : shared_->pid, SIGKILL) != 0) {
            result = fail(std::string("cannot kill process ") + std::to_string(shared_->pid) + ": " +
                          std::strerror(errno));
        }
    }
    // The supervisor sends SIGKILL from its own process, a moment later. A program that ends on end of input
    // would otherwise see the input close first and end on its own terms, as if it had not been killed. The
    // supervisor is reaped once it has killed the program and swept its descendants; past the bound, the
    // input closes anyway.
    if (supervised_kill) (void)wait_reaped_for(kSupervisedKillWait);
    close_stdin();
    return result;
}

bool ChildProcess::reaped() const {
    std::lock_guard lock(shared_->reap_mutex);
    return shared_->reaped;
}

bool ChildProcess::wait_reaped_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->reap_mutex);
    return shared_->reaped_changed.wait_for(lock, timeout, [&] { return shared_->reaped; });
}

UniqueFd ChildProcess::open_exit_fd() {
    std::lock_guard lock(shared_->reap_mutex);
    if (shared_->reaped) return UniqueFd();
    if (shared_->program_exit_fd >= 0) return UniqueFd(::fcntl(shared_->program_exit_fd, F_DUPFD_CLOEXEC, 3));
    // While the child is unreaped its pid cannot name anyone else.
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, shared_->pid, 0)));
}

bool ChildProcess::with_unreaped_pid(const std::function<void(int pid)>& fn) {
    std::lock_guard lock(shared_->reap_mutex);
    if (shared_->reaped) return false;
    fn(shared_->pid);
    return true;
}

[[nodiscard]] Result<std::filesystem::path> path_beside_program(std::string_view name) {
    auto dir = executable_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / name;
}

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace quelt
