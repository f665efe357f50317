#include "backend/backend_output.hpp"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <variant>

#include "backend/backend_line_protocol.hpp"
#include "voice/overlay_windows.hpp"

namespace corvel {

namespace {

void handle_stdout_line(const WakeLockController& wake_lock, const quelt::AppHandle& app,
                        std::string_view bytes, bool& move_overlays) {
    std::visit(
        [&](const auto& line) {
            using T = std::decay_t<decltype(line)>;
            if constexpr (std::is_same_v<T, BackendKeepAwake>) {
                wake_lock.send(line.on);
            } else if constexpr (std::is_same_v<T, BackendListening>) {
                if (auto address = main_address_of(line)) {
                    if (auto main = app.window(quelt::kMainWindowLabel)) (void)main->navigate(*address);
                }
                if (!line.port) return;
                if (std::exchange(move_overlays, false)) move_overlay_windows(app, *line.port);
                create_overlay_windows(app, *line.port);
            }
        },
        classify_backend_stdout_line(bytes));
}

}  // namespace

void watch_backend_output(WakeLockController wake_lock, quelt::AppHandle app,
                          quelt::Receiver<quelt::ChildEvent> events, StderrEcho echo,
                          const BackendEndHandler& on_end, bool restarted) {
    StderrTail tail;
    bool move_overlays = restarted;
    bool ended = false;
    while (auto event = events.recv()) {
        switch (event->kind) {
            case quelt::ChildEvent::Kind::stderr_lines: {
                // One read's lines in one piece: the echo never makes a protocol line wait. Sized at once,
                // in a buffer the echo has written out before, so no byte is copied twice.
                const auto feeds = std::count(event->data.begin(), event->data.end(), '\n') + 1;
                std::string text = echo.spare_buffer();
                text.reserve(event->data.size() + static_cast<std::size_t>(feeds) * kBackendStderrTag.size());
                const std::size_t lines = append_backend_stderr_lines(text, event->data);
                echo.push(std::move(text), lines);
                // Only what the backend wrote itself: its descendants' later lines are not its last words.
                if (!ended) tail.add_lines(event->data);
                break;
            }
            case quelt::ChildEvent::Kind::stdout_lines:
                quelt::for_each_child_line(event->data, [&](std::string_view line) {
                    handle_stdout_line(wake_lock, app, line, move_overlays);
                });
                break;
            case quelt::ChildEvent::Kind::terminated:
                // The reap, not the end of the pipes: a descendant holding them must not keep the hold.
                wake_lock.send(false);
                ended = true;
                if (on_end) on_end(BackendEnd{event->code, event->signal}, tail.lines());
                break;
            case quelt::ChildEvent::Kind::error:
                // Read failures and over-long lines: said once each, through the echo's queue.
                echo.push(std::string(kBackendOutputNoteTag) + event->data + "\n", 1);
                break;
        }
    }
    // The channel is closed: the receiver, then the controller (ending the keep-awake thread), then the
    // handle.
    { auto closed = std::move(events); }
    wake_lock.drop();
}

}  // namespace corvel
