#pragma once
// The one reader of the backend's output: echoes its standard error, forwards keep-awake requests, and on
// the listening line points "main" at the backend and creates the floating windows.
#include "keep_awake/start_keep_awake.hpp"
#include "quelt/app_handle.hpp"
#include "quelt/channel.hpp"
#include "quelt/child_process.hpp"

namespace corvel {

// Handles one event completely before the next; ends when the channel closes, dropping the controller
// (which ends the keep-awake thread). An async-runtime task.
void watch_backend_output(WakeLockController wake_lock, quelt::AppHandle app,
                          quelt::Receiver<quelt::ChildEvent> events);

}  // namespace corvel
