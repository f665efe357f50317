/*
 * Implements the handle side of a spawned child: the standard-input descriptor is guarded by the
 * handle's own mutex, while every look at the pid goes through the shared reap_mutex that the
 * waiter thread holds while reaping. Checking reaped and then signalling under that one lock means
 * the pid cannot be reaped and reused in between. Also holds two process-wide helpers: the sidecar
 * path lookup and ignoring SIGPIPE.
 */
#include "quelt/child_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quelt/child_process_shared.hpp"
#include "quelt/paths.hpp"
#include "quelt/write_all.hpp"

namespace quelt {

ChildProcess::ChildProcess(std::shared_ptr<detail::ChildShared> shared, int stdin_fd)
    : shared_(std::move(shared)), stdin_fd_(stdin_fd) {}

ChildProcess::~ChildProcess() { close_stdin(); }

int ChildProcess::pid() const { return shared_->pid; }

Result<void> ChildProcess::write_stdin(std::string_view bytes) {
    std::lock_guard lock(stdin_mutex_);
    if (stdin_fd_ < 0) return fail("the child's standard input is closed");
    if (!write_all(stdin_fd_, bytes))
        return fail(std::string("cannot write to the child's standard input: ") + std::strerror(errno));
    return {};
}

void ChildProcess::close_stdin() {
    std::lock_guard lock(stdin_mutex_);
    // Setting -1 under the lock makes every later call a no-op, including the destructor's, so the
    // descriptor is closed only once.
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
}

Result<void> ChildProcess::kill() {
    Result<void> result;
    {
        std::lock_guard lock(shared_->reap_mutex);
        // When the child is already reaped, no signal is sent and the result stays a success.
        if (!shared_->reaped && ::kill(shared_->pid, SIGKILL) != 0) {
            result = fail(std::string("cannot kill process ") + std::to_string(shared_->pid) + ": " +
                          std::strerror(errno));
        }
    }
    close_stdin();
    return result;
}

bool ChildProcess::reaped() const {
    std::lock_guard lock(shared_->reap_mutex);
    return shared_->reaped;
}

bool ChildProcess::with_unreaped_pid(const std::function<void(int pid)>& fn) {
    std::lock_guard lock(shared_->reap_mutex);
    if (shared_->reaped) return false;
    fn(shared_->pid);
    return true;
}

[[nodiscard]] Result<std::filesystem::path> sidecar_path(std::string_view name) {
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
