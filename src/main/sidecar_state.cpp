/*
 * Writes one line to the backend's standard input under the slot's lock, doing nothing without a
 * state or a child, and ignoring the write's result.
 */
#include "main/sidecar_state.hpp"

namespace corvel {

void send_backend_line(const quelt::AppHandle& app, std::string_view text) {
    auto sidecar = app.try_state<SidecarState>();
    if (!sidecar) return;
    auto child = sidecar->child.lock();
    if (child.failed() || !*child) return;
    (void)(*child)->write_stdin(text);
}

}  // namespace corvel
