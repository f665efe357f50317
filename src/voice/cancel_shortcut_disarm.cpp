#include "voice/cancel_shortcut_disarm.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "voice/voice_state.hpp"

namespace corvel {

void disarm_cancel_shortcut(const quelt::AppHandle& app) {
    auto voice = app.try_state<VoiceState>();
    if (!voice) return;
    auto cancel = voice->cancel.lock();
    if (cancel.failed()) return;
    cancel->deadline.reset();
    // Escape is only ever registered by the cancel-shortcut command, which arrives with the global-shortcut
    // work; until then nothing is registered, so there is nothing to unregister here.
    cancel->registered = false;
}

void spawn_disarm_cancel_shortcut(const quelt::AppHandle& app) {
    try {
        std::thread([app] { disarm_cancel_shortcut(app); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

}  // namespace corvel
