/*
 * Handles run, window and second-launch events. Exit hides every window and stops the backend
 * child, and reopen shows the main window. Close requests on main, mascot and assistant become
 * hides or an exit. A second launch's arguments go to the assistant launch handler on a spawned
 * task.
 */
#include "main/app_events.hpp"

#include "backend/backend_stop.hpp"
#include "voice/cancel_shortcut_disarm.hpp"
#include "voice/show_main_window.hpp"
#include "voice/voice_activation.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

void on_run_event(const quelt::AppHandle& app, const quelt::RunEvent& event) {
    switch (event.kind()) {
        case quelt::RunEvent::Kind::Exit:
            // Results of hide are discarded, so the backend is stopped even if a window fails to
            // hide.
            for (const auto& window : app.windows()) (void)window.hide();
            stop_backend_child(app);
            break;
        case quelt::RunEvent::Kind::Reopen:
            show_main_window(app);
            break;
        default:
            break;
    }
}

void on_window_event(const quelt::Window& window, const quelt::WindowEvent& event) {
    const std::string& label = window.label();
    if (event.kind() == quelt::WindowEvent::Kind::Destroyed) {
        // The assistant's Escape shortcut is disarmed here too, because the window can be
        // destroyed without a close request passing through below.
        if (label == "assistant") spawn_disarm_cancel_shortcut(window.app());
        return;
    }
    if (event.kind() != quelt::WindowEvent::Kind::CloseRequested) return;
    if (label == quelt::kMainWindowLabel) {
        auto voice = window.app().try_state<VoiceState>();
        // A missing VoiceState counts as keep-alive off, so closing main then exits with code 0.
        if (voice && voice->keep_alive.load()) {
            event.prevent_close();
            (void)window.hide();
        } else {
            window.app().exit(0);
        }
    } else if (label == "mascot") {
        event.prevent_close();
        (void)window.hide();
    } else if (label == "assistant") {
        event.prevent_close();
        (void)window.hide();
        spawn_disarm_cancel_shortcut(window.app());
    }
}

// The unused working directory is discarded, and args are moved into the task so the listener
// thread returns at once.
void on_second_instance(const quelt::AppHandle& app, std::vector<std::string> args, std::string cwd) {
    (void)cwd;
    // Off the guard's listener: the handling waits for the main thread, which at exit waits for the listener.
    app.spawn(
        [app, args = std::move(args)]() mutable { handle_assistant_launch_args(app, std::move(args)); });
}

}  // namespace corvel
