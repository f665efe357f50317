#include "voice/cancel_shortcut_disarm.hpp"

#include "quelt/global_shortcuts.hpp"
#include "quelt/named_thread.hpp"

namespace corvel {

bool disarm_cancel_state(CancelShortcutState& state) {
    state.deadline.reset();
    bool was_registered = state.registered;
    state.registered = false;
    return was_registered;
}

void disarm_cancel_shortcut(const quelt::AppHandle& app) {
    auto voice = app.try_state<VoiceState>();
    if (!voice) return;
    auto cancel = voice->cancel.lock();
    if (cancel.failed()) return;
    // Under the lock, so that an arming call waits until Escape is really gone; the record says idle even
    // when the unregistration fails.
    if (disarm_cancel_state(*cancel)) (void)quelt::unregister_shortcut(app, escape_shortcut());
}

void spawn_disarm_cancel_shortcut(const quelt::AppHandle& app) {
    // A disarm that never starts would leave Escape held for good, so the program stops instead.
    quelt::start_thread_or_stop({}, [app] { disarm_cancel_shortcut(app); });
}

}  // namespace corvel
