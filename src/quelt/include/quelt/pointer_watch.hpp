#pragma once
// The pointer over one window, read on an X connection of the watch's own: a thread that follows the pointer
// asks the X server directly, so that reading it wakes neither the main loop nor the main thread. X11 only.
#include <chrono>
#include <memory>

#include "quelt/error.hpp"
#include "quelt/geometry.hpp"
#include "quelt/window.hpp"

namespace quelt {

struct PointerReading {
    PhysicalPosition screen;     // on the screen, in physical pixels
    PhysicalPosition in_window;  // from the window's top-left corner (its inner area), in physical pixels
};

class PointerWatch {
public:
    struct Connection;
    explicit PointerWatch(std::unique_ptr<Connection> connection);
    PointerWatch(PointerWatch&&) noexcept;
    PointerWatch& operator=(PointerWatch&&) noexcept;
    ~PointerWatch();

    // One round trip to the X server on the watch's connection. Fails when the window is gone or the
    // connection broke. One thread at a time; never the main thread's work.
    [[nodiscard]] Result<PointerReading> read() const;

    // Sleeps until something may have changed the last reading: the pointer moved (warps included), the
    // window was moved, resized or destroyed, or interrupt() was called; or until `bound` has passed. A
    // wake may be spurious. Costs neither this process nor the X server anything while nothing moves.
    // The thread that reads; never the main thread's work.
    void wait_for_change(std::chrono::milliseconds bound) const;

    // Ends a wait_for_change under way, or the next one, at once. Any thread.
    void interrupt() const;

    // False when the X server keeps no record of pointer motion for us (no RECORD extension): then
    // wait_for_change does not wake when the pointer moves, and the pointer must be polled. Any thread.
    [[nodiscard]] bool hears_motion() const;

private:
    std::unique_ptr<Connection> connection_;
};

// Opens a connection to the window's X display and notes the window's X id (asking the main thread once,
// waiting for it as window operations do). Fails on a display that is not X11 and when the window is gone.
[[nodiscard]] Result<PointerWatch> watch_pointer(const Window& window);

}  // namespace quelt
