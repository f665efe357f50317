// The two threads behind every child: one reads both output pipes, one waits for the child and reaps it.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "process/child_process_lines.hpp"
#include "process/child_process_shared.hpp"

namespace quelt::detail {

namespace {

struct Stream {
    const char* name;
    ChildEvent::Kind kind;
    LineSplitter lines;
};

ChildEvent error_event(std::string text) {
    return ChildEvent{ChildEvent::Kind::error, std::move(text), {}, {}};
}

// `terminated`, preceded by an error when the waiter could not wait for the child.
void send_terminated(const ChildShared& shared, const Sender<ChildEvent>& events) {
    ChildEvent end{ChildEvent::Kind::terminated, {}, {}, {}};
    std::optional<std::string> wait_error;
    {
        std::lock_guard lock(shared.reap_mutex);
        end.code = shared.code;
        end.signal = shared.signal;
        wait_error = shared.wait_error;
    }
    if (wait_error) events.send(error_event(std::move(*wait_error)));
    events.send(std::move(end));
}

}  // namespace

void run_child_io(std::shared_ptr<ChildShared> shared, Sender<ChildEvent> events, int stdout_fd,
                  int stderr_fd) {
    pthread_setname_np(pthread_self(), "quelt-child-io");
    Stream streams[2] = {{"stdout", ChildEvent::Kind::stdout_lines, {kMaxChildLineBytes, LongLines::drop}},
                         {"stderr", ChildEvent::Kind::stderr_lines, {kMaxChildLineBytes, LongLines::split}}};
    // Non-blocking, so that after the reap whatever the child left in the pipes can be drained without
    // waiting for descendants that still hold them.
    for (int fd : {stdout_fd, stderr_fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The fourth is the gate's wake descriptor, watched only while the gate is closed.
    pollfd fds[4] = {
        {stdout_fd, POLLIN, 0}, {stderr_fd, POLLIN, 0}, {shared->reaped_fd, POLLIN, 0}, {-1, POLLIN, 0}};
    int open_streams = 2;
    bool reaped = false;
    std::vector<char> buffer(64 * 1024);

    auto hand_over = [&](int i, std::string batch, std::size_t dropped) {
        if (!batch.empty()) events.send(ChildEvent{streams[i].kind, std::move(batch), {}, {}});
        if (dropped > 0) {
            events.send(error_event(std::to_string(dropped) + " line(s) of the child's " + streams[i].name +
                                    " longer than " + std::to_string(kMaxChildLineBytes) +
                                    " bytes were dropped"));
        }
    };
    auto end_stream = [&](int i) {
        std::string batch;
        const std::size_t dropped = streams[i].lines.finish(batch);
        hand_over(i, std::move(batch), dropped);
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_streams;
    };
    // One read of stream i; false once nothing more is there for now (empty or ended).
    auto read_once = [&](int i) {
        ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (got > 0) {
            std::string batch;
            // Room for the lines and a pending piece, so the batch is not moved while it grows.
            batch.reserve(static_cast<std::size_t>(got) + 256);
            const std::size_t dropped =
                streams[i].lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), batch);
            hand_over(i, std::move(batch), dropped);
            return true;
        }
        if (got == 0) {
            end_stream(i);
        } else if (errno == EINTR) {
            return true;
        } else if (errno != EAGAIN) {
            events.send(error_event(std::string("failed to read the child's ") + streams[i].name + ": " +
                                    std::strerror(errno)));
            end_stream(i);
        }
        return false;
    };

    const int stderr_fd_kept = stderr_fd;
    while (open_streams > 0 || !reaped) {
        // A closed gate takes standard error out of the poll (a negative descriptor is skipped) and looks
        // again when its owner wakes us, or after a while.
        bool gated = false;
        if (fds[1].fd != -1 && shared->stderr_gate) {
            gated = !shared->stderr_gate();
            fds[1].fd = gated ? -2 : stderr_fd_kept;
        }
        const int wake_fd = shared->stderr_gate_wake_fd;
        fds[3].fd = gated ? wake_fd : -1;
        const auto recheck = wake_fd >= 0 ? kChildGateRecheckWoken : kChildGateRecheck;
        // Otherwise unbounded on purpose: output comes when the child writes it; the wait ends at end of
        // file and at the reap.
        if (::poll(fds, 4, gated ? static_cast<int>(recheck.count()) : -1) < 0) {
            if (errno == EINTR) continue;
            events.send(
                error_event(std::string("failed to wait for the child's output: ") + std::strerror(errno)));
            if (fds[1].fd == -2) fds[1].fd = stderr_fd_kept;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd >= 0) end_stream(i);
            }
            // The reap still has to come before `terminated`; it is near, since nobody reads the child now.
            std::uint64_t count = 0;
            while (!reaped && ::read(shared->reaped_fd, &count, sizeof count) < 0 && errno == EINTR) {
            }
            reaped = true;
            send_terminated(*shared, events);
            break;
        }
        if (fds[3].fd >= 0 && fds[3].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(fds[3].fd, &count, sizeof count);  // the gate is asked at the top of the loop
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) read_once(i);
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(shared->reaped_fd, &count, sizeof count);
            fds[2].fd = -1;
            reaped = true;
            // Everything the child wrote before it ended is in the pipes now: it goes before `terminated`,
            // gate or not (what is left there is at most a pipe's worth).
            if (fds[1].fd == -2) fds[1].fd = stderr_fd_kept;
            for (int i = 0; i < 2; ++i) {
                while (fds[i].fd >= 0 && read_once(i)) {
                }
            }
            send_terminated(*shared, events);
        }
    }
}

void run_child_waiter(std::shared_ptr<ChildShared> shared) {
    pthread_setname_np(pthread_self(), "quelt-child-wait");
    // First only notice the end without reaping, so that the pid stays ours until we hold reap_mutex.
    // Unbounded on purpose: the child may run for the whole life of the program.
    siginfo_t status{};
    bool have_status = false;
    int wait_error = 0;
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(shared->pid), &status, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        have_status = true;
    } else {
        wait_error = errno;
    }
    {
        std::lock_guard lock(shared->reap_mutex);
        // The child is a zombie now and still holds its group's number, so the group can be ended safely:
        // descendants that stayed in it go with the child.
        if (shared->own_group) ::kill(-shared->pid, SIGKILL);
        siginfo_t reaped_status{};
        do {
            rc = ::waitid(P_PID, static_cast<id_t>(shared->pid), &reaped_status, WEXITED);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            status = reaped_status;
            have_status = true;
        }
        // The guard was in the group just killed, so this wait is short.
        if (shared->guard.pid > 0) {
            while (::waitpid(shared->guard.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (!have_status) {
            shared->wait_error = std::string("cannot wait for process ") + std::to_string(shared->pid) +
                                 ": " + std::strerror(wait_error);
        } else if (status.si_code == CLD_EXITED) {
            shared->code = status.si_status;
        } else {
            shared->signal = status.si_status;
        }
        // Even when waiting failed (someone else reaped it), the pid is no longer ours to signal.
        shared->reaped = true;
    }
    shared->reaped_changed.notify_all();
    const std::uint64_t one = 1;
    (void)!::write(shared->reaped_fd, &one, sizeof one);
}

}  // namespace quelt::detail
