#pragma once
// The one way to take the temporary Escape cancel shortcut away.
#include "quelt/app_handle.hpp"
#include "quelt/shortcut.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

// Escape without modifiers: the only combination the cancel record governs.
inline quelt::Shortcut escape_shortcut() { return quelt::Shortcut{0, "Escape"}; }

// Leaves the record idle; true when Escape was registered and so must be unregistered now. Pure.
bool disarm_cancel_state(CancelShortcutState& state);

// Leaves the cancel record idle (no deadline, not registered) and, when Escape was registered, unregisters
// it, waiting for the main thread. Never on the main thread: it holds `cancel` across that wait.
void disarm_cancel_shortcut(const quelt::AppHandle& app);

// The main thread's form: disarms on a new detached thread and returns at once.
void spawn_disarm_cancel_shortcut(const quelt::AppHandle& app);

}  // namespace corvel
