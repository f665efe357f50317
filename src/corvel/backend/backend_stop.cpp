#include "backend/backend_stop.hpp"

#include <signal.h>

#include <utility>

#include "backend/sidecar_state.hpp"

namespace corvel {

void stop_child(const std::shared_ptr<quelt::ChildProcess>& child, std::chrono::milliseconds interval,
                int checks) {
    (void)child->send_signal(SIGTERM);
    for (int i = 0; i < checks; ++i) {
        if (child->wait_reaped_for(interval)) {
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
