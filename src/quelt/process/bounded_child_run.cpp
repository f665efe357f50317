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
#include <expected>
#include <optional>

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

// Whether the child has ended, without reaping it: until the reap its number still names its group.
std::expected<bool, int> has_ended(pid_t pid) {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

void signal_group(BoundedChildLife& life, int signal) {
    std::lock_guard lock(life.mutex);
    if (life.reaped) return;
    if (signal == SIGTERM) life.ending = true;
    ::kill(-life.pid, signal);
}

// Reaps the ended (or killed) leader. When its group is being ended, what is left of the group goes first,
// while the leader's number still holds it. The wait is short: the leader has ended or been killed.
bool reap(BoundedChildLife& life, int& status) {
    bool reaped;
    {
        std::lock_guard lock(life.mutex);
        if (life.ending) ::kill(-life.pid, SIGKILL);
        reaped = wait_for(life.pid, &status, 0) == life.pid;
        life.reaped = true;
    }
    life.changed.notify_all();
    return reaped;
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
    return StartedBoundedChild{pid,
                               std::move(out_read),
                               std::move(err_read),
                               quelt::UniqueFd(open_pidfd(pid)),
                               std::chrono::steady_clock::now() + request.timeout,
                               std::make_shared<BoundedChildLife>(pid)};
}

void end_bounded_child(BoundedChildLife& life, std::chrono::milliseconds grace) {
    std::unique_lock lock(life.mutex);
    if (life.reaped) return;
    life.ending = true;
    ::kill(-life.pid, SIGTERM);
    if (life.changed.wait_for(lock, grace, [&] { return life.reaped; })) return;
    ::kill(-life.pid, SIGKILL);
}

[[nodiscard]] quelt::Result<BoundedChildOutput> finish_bounded_child(StartedBoundedChild child) {
    const pid_t pid = child.pid;
    quelt::UniqueFd& out_read = child.stdout_read;
    quelt::UniqueFd& err_read = child.stderr_read;
    quelt::UniqueFd& pidfd = child.pidfd;
    BoundedChildLife& life = *child.life;

    BoundedChildOutput output;
    // After the bound: when the SIGTERM went out, and when SIGKILL follows.
    std::optional<std::chrono::steady_clock::time_point> kill_at;
    bool out_open = true, err_open = true, exited = false;
    while (!exited) {
        const auto now = std::chrono::steady_clock::now();
        if (!kill_at && now >= child.deadline) {
            output.timed_out = true;
            kill_at = now + kBoundedChildGrace;
            signal_group(life, SIGTERM);
        }
        if (kill_at && now >= *kill_at) {
            // SIGKILL cannot be caught, so the wait below ends as soon as the kernel has torn the child down.
            signal_group(life, SIGKILL);
            break;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>((kill_at ? *kill_at : child.deadline) - now);
        // Without a pidfd the child's end is only noticed by polling, so wake up now and then.
        if (pidfd.fd < 0) wait = std::min(wait, std::chrono::milliseconds(20));
        std::array<pollfd, 3> fds{pollfd{out_open ? out_read.fd : -1, POLLIN, 0},
                                  pollfd{err_open ? err_read.fd : -1, POLLIN, 0},
                                  pollfd{pidfd.fd, POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            signal_group(life, SIGKILL);
            reap(life, output.wait_status);
            return quelt::fail(system_error_text(error));
        }
        if (out_open && fds[0].revents) out_open = read_available(out_read.fd, output.stdout_bytes);
        if (err_open && fds[1].revents) err_open = read_available(err_read.fd, output.stderr_bytes);
        auto ended = has_ended(pid);
        if (!ended) {
            signal_group(life, SIGKILL);
            return quelt::fail(system_error_text(ended.error()));
        }
        exited = *ended;
    }
    if (!reap(life, output.wait_status)) return quelt::fail(system_error_text(errno));
    if (output.timed_out) return output;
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
