#pragma once
// When the backend ends while the shell goes on: one line on standard error, then a dialog over "main" that
// offers to start it again or to quit.
#include <deque>
#include <string>

#include "backend/backend_end_text.hpp"
#include "quelt/app_handle.hpp"

namespace corvel {

// Says how the backend ended and hands the dialog to a task of its own, unless the shell is exiting (then
// the end was expected and nothing is said). Any thread; returns at once.
void on_backend_ended(const quelt::AppHandle& app, const BackendEnd& end,
                      const std::deque<std::string>& tail);

// The dialog and what follows it: with the overlays hidden, "main" shown and raised, asks to restart or
// quit (Escape and closing count as quitting). "Restart" starts the backend again with "main" back on its
// loading page, and asks again, with the error, when that start fails; "Quit" ends the shell with status 0
// through the exit sequence. Blocks for as long as the user takes: a runtime task, never the main thread.
void run_backend_stopped_dialog(const quelt::AppHandle& app, const BackendEnd& end,
                                const std::deque<std::string>& tail);

}  // namespace corvel
