#pragma once
// Stopping the backend at exit: TERM, then up to 35 checks 200 ms apart, then a kill.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/child_process.hpp"

namespace corvel {

inline constexpr int kStopChecks = 35;
inline constexpr auto kStopCheckInterval = std::chrono::milliseconds(200);

// Runs the system command "kill" (through PATH) with `args`, inheriting our standard streams, and waits
// for it. True only for a normal exit with code 0. Any thread.
bool run_kill_command(const std::vector<std::string>& args);

// Takes the backend out of SidecarState and stops it. The signals go out only while the child has not been
// reaped, so a process number the system has handed to someone else is never signalled. Blocks for up to
// about 7 s. Main thread (the exit event).
void stop_backend_child(const quelt::AppHandle& app);

// The stop sequence for one child, without the slot. Any thread.
void stop_child(const std::shared_ptr<quelt::ChildProcess>& child,
                std::chrono::milliseconds interval = kStopCheckInterval, int checks = kStopChecks);

}  // namespace corvel
