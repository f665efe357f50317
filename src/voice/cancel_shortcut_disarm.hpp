#pragma once
// The one way to take the temporary Escape cancel shortcut away.
#include "quelt/app_handle.hpp"

namespace corvel {

// Leaves the cancel record idle (no deadline, not registered) and, when Escape was registered, unregisters
// it, waiting for the main thread. Never on the main thread: it holds `cancel` across that wait.
void disarm_cancel_shortcut(const quelt::AppHandle& app);

// The main thread's form: disarms on a new detached thread and returns at once.
void spawn_disarm_cancel_shortcut(const quelt::AppHandle& app);

}  // namespace corvel
