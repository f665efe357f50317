#pragma once
// The temporary Escape cancel shortcut: the assistant page arms it for 90 seconds at a time; a press of
// Escape sends that page "corvel:voice-cancel" {} and disarms it; a watchdog disarms it when time runs out.
// Every instant is on std::chrono::steady_clock, CLOCK_MONOTONIC on Linux, which stops while the machine
// sleeps, so sleep does not count towards the 90 seconds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"
#include "quelt/marked_mutex.hpp"
#include "quelt/shortcut.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

inline constexpr std::string_view kCancelShortcutFailed = "voice_cancel_shortcut_failed";
inline constexpr std::string_view kVoiceCancelEvent = "corvel:voice-cancel";
inline constexpr std::chrono::seconds kCancelArmPeriod{90};

using CancelClock = std::chrono::steady_clock;

// An arming call under the lock: the deadline moves to now + 90 s; when Escape is not registered yet the
// record is marked registered and the new generation returned, for the caller to register and watch.
std::optional<std::uint64_t> arm_cancel_state(CancelShortcutState& state, CancelClock::time_point now);
// A registration that failed leaves the record idle (the generation stays raised).
void cancel_registration_failed(CancelShortcutState& state);

// What a watchdog of generation `generation` does after reading the record at `now`.
struct WatchdogStep {
    enum class Kind { Disarm, Sleep, End } kind;
    CancelClock::time_point until{};  // for Sleep: the deadline it read
};
WatchdogStep decide_watchdog(const CancelShortcutState& state, std::uint64_t generation,
                             CancelClock::time_point now);

// The watchdog's loop, with its clock, sleep and disarm given, so that tests can drive time. It never holds
// the lock while it sleeps or disarms.
struct WatchdogWorld {
    std::function<CancelClock::time_point()> now;
    std::function<void(CancelClock::duration)> sleep;
    std::function<void()> disarm;
};
void run_cancel_watchdog(quelt::MarkedMutex<CancelShortcutState>& cancel, std::uint64_t generation,
                         const WatchdogWorld& world);

// The body of "voice_set_cancel_shortcut"; the error is kCancelShortcutFailed. Never on the main thread.
[[nodiscard]] quelt::Result<void> voice_set_cancel_shortcut(const quelt::AppHandle& app, bool enabled);
// The watchdog thread's body for one registration.
void cancel_shortcut_watchdog(const quelt::AppHandle& app, std::uint64_t generation);
// Escape's handler. Main thread; never waits.
void on_cancel_shortcut(const quelt::AppHandle& app, const quelt::Shortcut& shortcut,
                        quelt::ShortcutState state);

}  // namespace corvel
