#pragma once
// Stopping the backend at exit: TERM to its process group, then up to 35 waits of at most 200 ms each for
// its exit, then a kill.
#include <chrono>
#include <memory>

#include "quelt/app_handle.hpp"
#include "quelt/child_process.hpp"

namespace corvel {

inline constexpr int kStopChecks = 35;
inline constexpr auto kStopCheckInterval = std::chrono::milliseconds(200);

// Takes the backend out of SidecarState and stops it. The signals go out only while the child has not been
// reaped, so a process number the system has handed to someone else is never signalled. Blocks for up to
// about 7 s, and no longer than the backend takes to end. Main thread (the exit event).
void stop_backend_child(const quelt::AppHandle& app);

// The stop sequence for one child, without the slot: SIGTERM (to its group when it leads one), then up to
// `checks` waits of `interval` for its exit, ending the moment it exits (seen on a pidfd, for a supervised
// child the program's own; where the system has none, at its reap); after the last, SIGKILL. The handle is
// released (standard input closed) either way. Any thread.
void stop_child(const std::shared_ptr<quelt::ChildProcess>& child,
                std::chrono::milliseconds interval = kStopCheckInterval, int checks = kStopChecks);

}  // namespace corvel
