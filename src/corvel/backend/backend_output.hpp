#pragma once
// The one reader of the backend's output: echoes its standard error, forwards keep-awake requests, and on
// the listening line points "main" at the backend and creates the floating windows.
#include "backend/stderr_echo.hpp"
#include "keep_awake/start_keep_awake.hpp"
#include "quelt/app_handle.hpp"
#include "quelt/channel.hpp"
#include "quelt/child_process.hpp"

namespace corvel {

// Before the component's notes (a read failure, a dropped over-long standard-output line) on standard error.
inline constexpr std::string_view kBackendOutputNoteTag = "[corvel] backend output: ";

// Handles one event completely before the next; ends when the channel closes, dropping the controller
// (which ends the keep-awake thread) and the echo (which ends once it has written what it holds). Standard
// error goes to `echo` one read at a time; "terminated" releases the keep-awake hold as soon as the backend
// has been reaped. An async-runtime task.
void watch_backend_output(WakeLockController wake_lock, quelt::AppHandle app,
                          quelt::Receiver<quelt::ChildEvent> events, StderrEcho echo);

}  // namespace corvel
