#pragma once
// System-wide shortcuts: a registered combination reaches its handler whichever application has the
// keyboard focus. The component (global_shortcut_component in components.hpp) must be installed.
//
// Register and unregister run on the main thread: called there they work at once; from another thread the
// caller waits for the main thread's outcome, at most kShortcutAnswerLimit, and a main thread that is gone
// or does not answer in time is a failure. Handlers run on the main thread, once for each press and once for
// each release; a key held down reports one press however long auto-repeat runs. X11 only: on other
// displays every registration fails.
#include <chrono>
#include <functional>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"
#include "quelt/shortcut.hpp"

namespace quelt {

using ShortcutHandler = std::function<void(const AppHandle&, const Shortcut&, ShortcutState)>;

inline constexpr std::chrono::milliseconds kShortcutAnswerLimit{5000};

// Fails when the combination is registered already (by this application), another client holds it
// ("... is taken by another application"), its key has no key code in the current keyboard map, or the
// display is not X11.
[[nodiscard]] Result<void> register_shortcut(const AppHandle& app, const Shortcut& shortcut,
                                             ShortcutHandler handler);
// Fails when the combination is not registered.
[[nodiscard]] Result<void> unregister_shortcut(const AppHandle& app, const Shortcut& shortcut);

}  // namespace quelt
