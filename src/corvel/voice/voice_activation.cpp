#include "voice/voice_activation.hpp"

#include <chrono>
#include <thread>

#include "quelt/named_thread.hpp"
#include "quelt/unicode.hpp"
#include "voice/cancel_shortcut_disarm.hpp"
#include "voice/show_main_window.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

namespace {

void delayed_cli_activation(quelt::AppHandle app) {
    // sleep_for resumes after a signal for the time that remains.
    std::this_thread::sleep_for(kDelayedActivation);
    emit_voice_activate(app, "cli");
}

}  // namespace

void emit_voice_activate(const quelt::AppHandle& app, std::string_view source) {
    (void)app.emit(kVoiceActivateEvent, nlohmann::json{{"source", std::string(source)}});
}

void handle_assistant_launch_args(const quelt::AppHandle& app, std::vector<std::string> args) {
    if (!has_assistant_flag(args)) {
        show_main_window(app);
        return;
    }
    auto voice = app.try_state<VoiceState>();
    // A launch in the first moments of start-up, before the record exists, has nothing to mark pending:
    // the flag is kept for nobody, and nothing is shown, as for a marked lock.
    if (!voice) return;
    bool ready;
    {
        auto readiness = voice->readiness.lock();
        if (readiness.failed()) return;
        ready = readiness->ready;
        if (!ready) readiness->pending = true;
    }
    if (ready) emit_voice_activate(app, "cli");
}

void on_assistant_page_load(const quelt::Window& window, const quelt::PageLoadEvent& event) {
    auto app = window.app();
    if (event.kind == quelt::PageLoadEvent::Kind::Started) {
        spawn_disarm_cancel_shortcut(app);
        return;
    }
    auto voice = app.try_state<VoiceState>();
    if (!voice) return;
    bool was_pending;
    {
        auto readiness = voice->readiness.lock();
        if (readiness.failed()) return;
        was_pending = readiness->pending;
        readiness->ready = true;
        readiness->pending = false;
    }
    if (was_pending) {
        // Out of threads: the due activation is lost, nothing else is affected.
        if (!quelt::start_thread({}, [app] { delayed_cli_activation(app); })) return;
    }
}

}  // namespace corvel
