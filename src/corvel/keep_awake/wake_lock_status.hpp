#pragma once
// What the keep-awake thread reports to the backend after each request. Pure; any thread.
#include <string>
#include <string_view>

namespace corvel {

enum class WakeLockStatus {
    idle = 0,         // nothing is held
    active = 1,       // the power assertion is held
    unavailable = 2,  // taking the power assertion failed
};

inline constexpr std::string_view kKeepAwakeStatusPrefix = "CORVEL_SHELL_KEEP_AWAKE ";

// "idle", "active" or "unavailable".
std::string_view wake_lock_status_text(WakeLockStatus status);

// "CORVEL_SHELL_KEEP_AWAKE " followed by the status text and "\n".
std::string keep_awake_status_line(WakeLockStatus status);

}  // namespace corvel
