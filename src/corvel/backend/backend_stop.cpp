#include "backend/backend_stop.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "backend/sidecar_state.hpp"
#include "quelt/unique_fd.hpp"

namespace corvel {

namespace {

// Waits up to `interval` for the child's exit: on its pidfd when there is one, else for its reap.
bool wait_exited_for(const quelt::ChildProcess& child, int exit_fd, std::chrono::milliseconds interval) {
    if (exit_fd < 0) return child.wait_reaped_for(interval);
    pollfd fd{exit_fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + interval;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return child.wait_reaped_for(interval);
    }
}

}  // namespace

void stop_child(const std::shared_ptr<quelt::ChildProcess>& child, std::chrono::milliseconds interval,
                int checks) {
    // Opened before the signal, so that an exit right after it cannot be missed. For the supervised backend
    // it is the backend's own end: the supervisor's sweep of what the backend left goes on without us.
    const quelt::UniqueFd exit_fd = child->open_exit_fd();
    (void)child->send_signal(SIGTERM);
    for (int i = 0; i < checks; ++i) {
        if (wait_exited_for(*child, exit_fd.fd, interval)) {
            child->close_stdin();
            return;
        }
    }
    (void)child->kill();
}

void stop_backend_child(const quelt::AppHandle& app) {
    auto backend = app.try_state<SidecarState>();
    if (!backend) return;
    std::shared_ptr<quelt::ChildProcess> child;
    {
        auto slot = backend->child.lock();
        if (slot.failed()) return;
        child = std::exchange(*slot, nullptr);
    }
    if (child) stop_child(child);
}

}  // namespace corvel
