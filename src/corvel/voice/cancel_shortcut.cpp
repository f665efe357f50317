/*
 * Arms and watches the temporary Escape cancel shortcut. An arming call moves the deadline under
 * the `cancel` lock. Only when Escape is not yet registered does it also register Escape and start
 * a watchdog thread tied to the new generation. The watchdog sleeps until the deadline it read and
 * disarms once that deadline has passed. It ends quietly when a disarm or a newer registration has
 * changed the record. Arming again within the period only pushes the deadline, which the running
 * watchdog sees on its next read.
 */
#include "voice/cancel_shortcut.hpp"

#include <thread>

#include "access/window_labels.hpp"
#include "quelt/global_shortcuts.hpp"
#include "quelt/named_thread.hpp"
#include "voice/cancel_shortcut_disarm.hpp"

namespace corvel {

std::optional<std::uint64_t> arm_cancel_state(CancelShortcutState& state, CancelClock::time_point now) {
    // The deadline moves even when Escape is already registered, so each arming restarts the full
    // 90 seconds.
    state.deadline = now + kCancelArmPeriod;
    if (state.registered) return std::nullopt;
    state.registered = true;
    // Example: an idle record at generation 3 returns 4, and any watchdog left from 3 then ends
    // because the generations differ.
    return ++state.generation;
}

void cancel_registration_failed(CancelShortcutState& state) {
    state.deadline.reset();
    state.registered = false;
}

WatchdogStep decide_watchdog(const CancelShortcutState& state, std::uint64_t generation,
                             CancelClock::time_point now) {
    // The record is idle, or it belongs to a later registration whose own watchdog is in charge.
    if (!state.registered || state.generation != generation) return {WatchdogStep::Kind::End};
    if (!state.deadline || now >= *state.deadline) return {WatchdogStep::Kind::Disarm};
    return {WatchdogStep::Kind::Sleep, *state.deadline};
}

void run_cancel_watchdog(quelt::MarkedMutex<CancelShortcutState>& cancel, std::uint64_t generation,
                         const WatchdogWorld& world) {
    for (;;) {
        WatchdogStep step;
        {
            auto state = cancel.lock();
            // When the lock reports failure, the watchdog ends without disarming.
            if (state.failed()) return;
            step = decide_watchdog(*state, generation, world.now());
        }
        if (step.kind == WatchdogStep::Kind::End) return;
        if (step.kind == WatchdogStep::Kind::Disarm) {
            world.disarm();
            return;
        }
        // The clock is read again outside the lock, and only a positive remainder is slept. After
        // waking, the loop rereads the record, so a deadline pushed during the sleep is honoured.
        auto left = step.until - world.now();
        if (left > CancelClock::duration::zero()) world.sleep(left);
    }
}

[[nodiscard]] quelt::Result<void> voice_set_cancel_shortcut(const quelt::AppHandle& app, bool enabled) {
    auto voice = app.try_state<VoiceState>();
    if (!voice) return quelt::fail(std::string(kCancelShortcutFailed));
    // Under Wayland, enabling and disabling both succeed without touching any registration.
    if (voice->wayland) return {};
    if (!enabled) {
        disarm_cancel_shortcut(app);
        return {};
    }
    std::uint64_t generation;
    {
        auto cancel = voice->cancel.lock();
        if (cancel.failed()) return quelt::fail(std::string(kCancelShortcutFailed));
        auto armed = arm_cancel_state(*cancel, CancelClock::now());
        // Escape is already registered: only the deadline moved, so there is no second
        // registration and no second watchdog.
        if (!armed) return {};
        generation = *armed;
        // Still under the lock: a disarm racing this call must find the registration finished.
        if (!quelt::register_shortcut(app, escape_shortcut(), on_cancel_shortcut)) {
            cancel_registration_failed(*cancel);
            return quelt::fail(std::string(kCancelShortcutFailed));
        }
    }
    // A watchdog that never starts would leave Escape held for good, so the program stops instead.
    quelt::start_thread_or_stop({}, [app, generation] { cancel_shortcut_watchdog(app, generation); });
    return {};
}

void cancel_shortcut_watchdog(const quelt::AppHandle& app, std::uint64_t generation) {
    auto voice = app.try_state<VoiceState>();
    if (!voice) return;
    run_cancel_watchdog(voice->cancel, generation,
                        WatchdogWorld{
                            [] { return CancelClock::now(); },
                            // sleep_for goes on after a signal for the time that remains.
                            [](CancelClock::duration d) { std::this_thread::sleep_for(d); },
                            [&app] { disarm_cancel_shortcut(app); },
                        });
}

void on_cancel_shortcut(const quelt::AppHandle& app, const quelt::Shortcut&, quelt::ShortcutState state) {
    // Releases are ignored. The disarm goes to a new thread because this handler runs on the main
    // thread and a disarm waits for that thread.
    if (state != quelt::ShortcutState::Pressed) return;
    (void)app.emit_to(kAssistantWindowLabel, kVoiceCancelEvent, nlohmann::json::object());
    spawn_disarm_cancel_shortcut(app);
}

}  // namespace corvel
