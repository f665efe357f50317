#include "quelt/bounded_child_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "process/child_process_environment.hpp"
#include "process/spawn_process.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

// Reads what is available; false once the pipe has reached its end (or failed).
bool read_available(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

pid_t wait_for(pid_t pid, int* status, int options) {
    for (;;) {
        const pid_t r = ::waitpid(pid, status, options);
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

bool BoundedChildOutput::exited_with_success() const {
    return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string describe_bound(std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

[[nodiscard]] quelt::Result<StartedBoundedChild> start_bounded_child(const BoundedChildRequest& request) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return quelt::fail(system_error_text(errno));
    quelt::UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return quelt::fail(system_error_text(errno));
    quelt::UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

    std::vector<std::string> argv{request.program};
    argv.insert(argv.end(), request.args.begin(), request.args.end());
    auto spawned = quelt::detail::spawn_process({
        .program = request.program,
        .argv = std::move(argv),
        .env = quelt::child_environment(request.extra_env),
        .stdio = {-1, out_write.fd, err_write.fd},
        .cwd = request.cwd,
        // A fresh session: no controlling terminal for an interactive shell to grab (it would stop itself
        // waiting to be foregrounded), and one process group to kill at the bound.
        .grouping = quelt::detail::SpawnOptions::Grouping::own_session,
    });
    if (!spawned) return std::unexpected(spawned.error());
    const pid_t pid = *spawned;
    out_write.reset();
    err_write.reset();
    ::fcntl(out_read.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.fd, F_SETFL, O_NONBLOCK);
    return StartedBoundedChild{pid, std::move(out_read), std::move(err_read),
                               quelt::UniqueFd(open_pidfd(pid)),
                               std::chrono::steady_clock::now() + request.timeout};
}

[[nodiscard]] quelt::Result<BoundedChildOutput> finish_bounded_child(StartedBoundedChild child) {
    const pid_t pid = child.pid;
    quelt::UniqueFd& out_read = child.stdout_read;
    quelt::UniqueFd& err_read = child.stderr_read;
    quelt::UniqueFd& pidfd = child.pidfd;

    BoundedChildOutput output;
    const auto deadline = child.deadline;
    bool out_open = true, err_open = true, exited = false;
    while (!exited) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // Without a pidfd the child's end is only noticed by polling waitpid, so wake up now and then.
        if (pidfd.fd < 0) wait = std::min(wait, std::chrono::milliseconds(20));
        std::array<pollfd, 3> fds{pollfd{out_open ? out_read.fd : -1, POLLIN, 0},
                                  pollfd{err_open ? err_read.fd : -1, POLLIN, 0},
                                  pollfd{pidfd.fd, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            ::kill(-pid, SIGKILL);
            wait_for(pid, &output.wait_status, 0);
            return quelt::fail(system_error_text(error));
        }
        if (out_open && fds[0].revents) out_open = read_available(out_read.fd, output.stdout_bytes);
        if (err_open && fds[1].revents) err_open = read_available(err_read.fd, output.stderr_bytes);
        const pid_t reaped = wait_for(pid, &output.wait_status, WNOHANG);
        if (reaped < 0) {
            const int error = errno;
            ::kill(-pid, SIGKILL);
            return quelt::fail(system_error_text(error));
        }
        exited = reaped == pid;
    }

    if (!exited) {
        output.timed_out = true;
        ::kill(-pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait ends as soon as the kernel has torn the child down.
        if (wait_for(pid, &output.wait_status, 0) < 0) return quelt::fail(system_error_text(errno));
        return output;
    }
    // Everything the child wrote before it ended is in the pipes now.
    if (out_open) read_available(out_read.fd, output.stdout_bytes);
    if (err_open) read_available(err_read.fd, output.stderr_bytes);
    return output;
}

[[nodiscard]] quelt::Result<BoundedChildOutput> run_bounded_child(const BoundedChildRequest& request) {
    auto started = start_bounded_child(request);
    if (!started) return std::unexpected(started.error());
    return finish_bounded_child(std::move(*started));
}

}  // namespace quelt
