#pragma once
// The overlay's detached, unnamed worker threads (disarm, watchdog). Any thread.
#include <functional>

namespace corvel {

// Starts `body` on a new detached thread. A system that cannot start one more thread ends the program with
// a message: a cancel shortcut that is never disarmed would hold Escape for good.
void start_overlay_thread(std::function<void()> body);

}  // namespace corvel
