// The two threads behind every child: one reads both output pipes, one waits for the child and reaps it.
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "quelt/child_process_lines.hpp"
#include "quelt/child_process_shared.hpp"

namespace quelt::detail {

void finish_part(ChildShared& shared, const Sender<ChildEvent>& events) {
    std::lock_guard lock(shared.finish_mutex);
    if (--shared.parts_left == 0) {
        events.send(ChildEvent{ChildEvent::Kind::terminated, {}, shared.code, shared.signal});
    }
}

void run_child_io(std::shared_ptr<ChildShared> shared, Sender<ChildEvent> events, int stdout_fd,
                  int stderr_fd) {
    pthread_setname_np(pthread_self(), "quelt-child-io");
    struct Stream {
        const char* name;
        ChildEvent::Kind kind;
        LineSplitter lines;
    };
    Stream streams[2] = {{"stdout", ChildEvent::Kind::stdout_line, {}},
                         {"stderr", ChildEvent::Kind::stderr_line, {}}};
    pollfd fds[2] = {{stdout_fd, POLLIN, 0}, {stderr_fd, POLLIN, 0}};
    int open_streams = 2;
    std::vector<char> buffer(64 * 1024);

    auto end_stream = [&](int i) {
        streams[i].lines.finish([&](std::string_view line) {
            events.send(ChildEvent{streams[i].kind, std::string(line), {}, {}});
        });
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
        --open_streams;
    };

    while (open_streams > 0) {
        // Unbounded on purpose: output comes when the child writes it; the wait ends at end of file.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            events.send(
                ChildEvent{ChildEvent::Kind::error,
                           std::string("failed to wait for the child's output: ") + std::strerror(errno),
                           {},
                           {}});
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd >= 0) end_stream(i);
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                streams[i].lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                                      [&](std::string_view line) {
                                          events.send(ChildEvent{streams[i].kind, std::string(line), {}, {}});
                                      });
            } else if (got == 0) {
                end_stream(i);
            } else if (errno != EINTR && errno != EAGAIN) {
                events.send(ChildEvent{ChildEvent::Kind::error,
                                       std::string("failed to read the child's ") + streams[i].name + ": " +
                                           std::strerror(errno),
                                       {},
                                       {}});
                end_stream(i);
            }
        }
    }
    finish_part(*shared, events);
}

void run_child_waiter(std::shared_ptr<ChildShared> shared, Sender<ChildEvent> events) {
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
        siginfo_t reaped_status{};
        do {
            rc = ::waitid(P_PID, static_cast<id_t>(shared->pid), &reaped_status, WEXITED);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            status = reaped_status;
            have_status = true;
        }
        // Even when waiting failed (someone else reaped it), the pid is no longer ours to signal.
        shared->reaped = true;
    }

    if (!have_status) {
        events.send(ChildEvent{ChildEvent::Kind::error,
                               std::string("cannot wait for process ") + std::to_string(shared->pid) + ": " +
                                   std::strerror(wait_error),
                               {},
                               {}});
    } else {
        std::lock_guard lock(shared->finish_mutex);
        if (status.si_code == CLD_EXITED) {
            shared->code = status.si_status;
        } else {
            shared->signal = status.si_status;
        }
    }
    finish_part(*shared, events);
}

}  // namespace quelt::detail
