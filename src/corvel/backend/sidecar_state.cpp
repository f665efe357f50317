#include "backend/sidecar_state.hpp"

#include <string>

#include "quelt/write_all.hpp"

namespace corvel {

void send_backend_line(const quelt::AppHandle& app, std::string_view text) {
    auto sidecar = app.try_state<SidecarState>();
    if (!sidecar) return;
    bool dropped = false;
    {
        auto child = sidecar->child.lock();
        if (child.failed() || !*child) return;
        auto written = (*child)->try_write_stdin(text);
        dropped = written && !*written;
    }
    // Outside the lock: a standard error nobody drains must not hold up the exit, which needs the lock.
    if (dropped) quelt::write_stderr(std::string(kBackendLineDroppedPrefix) + std::string(text));
}

}  // namespace corvel
