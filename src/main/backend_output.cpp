/*
 * Reads the backend child's events one at a time until the channel closes. Standard-error lines
 * are reformatted and written to our standard error; standard-output lines are classified as
 * protocol lines, where keep-awake requests go to the wake-lock controller and a listening line
 * points "main" at the backend and creates the overlay windows. Termination turns keep-awake off.
 */
#include "main/backend_output.hpp"

#include <cstdio>
#include <type_traits>
#include <variant>

#include "main/backend_line_protocol.hpp"
#include "voice/overlay_windows.hpp"

namespace corvel {

namespace {

void handle_stdout_line(const WakeLockController& wake_lock, const quelt::AppHandle& app,
                        std::string_view bytes) {
    std::visit(
        [&](const auto& line) {
            using T = std::decay_t<decltype(line)>;
            if constexpr (std::is_same_v<T, BackendKeepAwake>) {
                wake_lock.send(line.on);
            } else if constexpr (std::is_same_v<T, BackendListening>) {
                // "main" is navigated only when the line yields an address and the window exists;
                // a failed navigation is ignored.
                if (auto address = main_address_of(line)) {
                    if (auto main = app.window("main")) (void)main->navigate(*address);
                }
                // The overlay windows are created only when the line carries a port.
                if (line.port) create_overlay_windows(app, *line.port);
            }
        },
        classify_backend_stdout_line(bytes));
}

}  // namespace

void watch_backend_output(WakeLockController wake_lock, quelt::AppHandle app,
                          quelt::Receiver<quelt::ChildEvent> events) {
    // Ends when recv gives nothing, which is when the channel has closed.
    while (auto event = events.recv()) {
        switch (event->kind) {
            case quelt::ChildEvent::Kind::stderr_line: {
                const std::string line = format_sidecar_stderr(event->data);
                std::fwrite(line.data(), 1, line.size(), stderr);
                break;
            }
            case quelt::ChildEvent::Kind::stdout_line:
                handle_stdout_line(wake_lock, app, event->data);
                break;
            case quelt::ChildEvent::Kind::terminated:
                // A dead backend must not keep the machine awake.
                wake_lock.send(false);
                break;
            case quelt::ChildEvent::Kind::error:
                break;
        }
    }
    // The channel is closed: the receiver, then the controller (ending the keep-awake thread), then the
    // handle.
    { auto closed = std::move(events); }
    // Done only after the loop, since every keep-awake send goes through this controller.
    wake_lock.drop();
}

}  // namespace corvel
