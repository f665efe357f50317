/*
 * Turns each wake-lock status into its text and frames it as one backend line.
 */
#include "keep_awake/wake_lock_status.hpp"

namespace corvel {

std::string_view wake_lock_status_text(WakeLockStatus status) {
    switch (status) {
        case WakeLockStatus::idle:
            return "idle";
        case WakeLockStatus::active:
            return "active";
        case WakeLockStatus::unavailable:
            return "unavailable";
    }
    // Reached only for a value outside the named enumerators, which is then reported as idle.
    return "idle";
}

std::string keep_awake_status_line(WakeLockStatus status) {
    std::string line(kKeepAwakeStatusPrefix);
    line += wake_lock_status_text(status);
    line += '\n';
    return line;
}

}  // namespace corvel
