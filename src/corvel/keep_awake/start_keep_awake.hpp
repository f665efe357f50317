#pragma once
// Starting the keep-awake thread. Call start_keep_awake from the start-up hook (main thread).
#include <memory>
#include <string_view>

#include "keep_awake/keep_awake_worker.hpp"
#include "quelt/channel.hpp"
#include "quelt/error.hpp"
#include "quelt/power_assertion.hpp"

namespace corvel {

// The sending end of the keep-awake requests (true: hold, false: release). Owned by the backend-output
// task; when it is dropped the thread releases what it holds and ends. Any thread may send.
using WakeLockController = quelt::Sender<bool>;

inline constexpr std::string_view kKeepAwakeThreadName = "corvel-keep-awake";
inline constexpr std::string_view kKeepAwakeAssertionName = "Corvel remote access is active";
inline constexpr std::string_view kKeepAwakeAssertionOwner = "Corvel";
inline constexpr std::size_t kKeepAwakeStackSize = 2 * 1024 * 1024;

// Starts the detached thread "corvel-keep-awake" (2 MiB stack) running keep_awake_worker with
// `assertion` (make it with quelt::make_idle_sleep_assertion(kKeepAwakeAssertionOwner,
// kKeepAwakeAssertionName)) and `send_line`; both now belong to the thread. Fails with
// "spawn keep-awake thread: " and the system's error text when the thread cannot be created.
[[nodiscard]] quelt::Result<WakeLockController> start_keep_awake(
    std::unique_ptr<quelt::PowerAssertion> assertion, BackendLineSink send_line);

}  // namespace corvel
