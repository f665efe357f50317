/*
 * Handles the backend ending while the shell keeps running. on_backend_ended writes one line and
 * hands the dialog to a task of its own, and that task asks "restart or quit" in a loop. A restart
 * runs on the main thread through app.invoke, which sends "main" back to index.html and calls
 * start_backend with the restart kind. A failed start swaps in the restart-failed texts and asks
 * again. The exiting() check is made before and after each dialog, so a shell that is already
 * shutting down is never asked or restarted.
 */
#include "main/backend_stopped.hpp"

#include "access/window_labels.hpp"
#include "app_data/interface_language.hpp"
#include "backend/sidecar_state.hpp"
#include "main/backend_start.hpp"
#include "quelt/message_dialog.hpp"
#include "quelt/window_config.hpp"
#include "quelt/write_all.hpp"
#include "voice/cancel_shortcut_disarm.hpp"
#include "voice/voice_tray.hpp"

namespace corvel {

namespace {

// A missing SidecarState counts as exiting, so nothing is asked before that state exists.
bool exiting(const quelt::AppHandle& app) {
    auto sidecar = app.try_state<SidecarState>();
    return !sidecar || sidecar->exiting.load();
}

// Reads the language choice from the data directory kept in BackendLaunch; without BackendLaunch
// the texts are English.
bool interface_is_spanish(const quelt::AppHandle& app) {
    auto launch = app.try_state<BackendLaunch>();
    return launch && prefers_spanish(launch->env.data_dir);
}

// True for "Restart". The overlays make way for the question: it is about the whole program.
bool ask_restart(const quelt::AppHandle& app, const BackendStoppedTexts& texts) {
    // Hide results are ignored, and a label with no window is skipped.
    for (const char* label : {kMascotWindowLabel, kAssistantWindowLabel}) {
        if (auto overlay = app.window(label)) (void)overlay->hide();
    }
    // Escape is the dialog's, not the assistant's cancel shortcut.
    disarm_cancel_shortcut(app);
    if (auto main = app.window(quelt::kMainWindowLabel)) (void)main->present();
    auto choice = quelt::show_message_dialog(app, {.title = texts.title,
                                                   .message = texts.message,
                                                   .kind = quelt::MessageKind::error,
                                                   .buttons = quelt::DialogButtons::yes_no,
                                                   .accept_label = texts.restart,
                                                   .reject_label = texts.quit,
                                                   .cancel_label = {},
                                                   .parent = std::string(quelt::kMainWindowLabel)});
    // A dialog error counts as "Quit", the same as the reject button.
    return choice && choice->accepted;
}

// Main thread: "main" goes back to its loading page until the new backend says where it listens.
[[nodiscard]] quelt::Result<void> restart_backend(const quelt::AppHandle& app) {
    // A shutdown that began while the dialog was open gives success with nothing started, so the
    // caller's loop ends without asking again.
    if (exiting(app)) return {};
    if (auto main = app.window(quelt::kMainWindowLabel))
        (void)main->navigate(quelt::resolve_window_url(quelt::AppPage{"index.html"}));
    return start_backend(app, BackendStartKind::restart);
}

}  // namespace

void on_backend_ended(const quelt::AppHandle& app, const BackendEnd& end,
                      const std::deque<std::string>& tail) {
    if (exiting(app)) return;
    quelt::write_stderr(backend_end_line(end));
    // app, end and tail are copied into the task, because the dialog blocks far longer than this
    // call lasts.
    app.spawn([app, end, tail] { run_backend_stopped_dialog(app, end, tail); });
}

void run_backend_stopped_dialog(const quelt::AppHandle& app, const BackendEnd& end,
                                const std::deque<std::string>& tail) {
    const bool spanish = interface_is_spanish(app);
    BackendStoppedTexts texts = backend_stopped_texts(end, tail, spanish);
    while (!exiting(app)) {
        const bool restart = ask_restart(app, texts);
        if (exiting(app)) return;
        if (!restart) {
            app.exit(0);
            return;
        }
        // The outer Result says whether invoke reached the main thread, and the inner one holds
        // restart_backend's own outcome; the next line folds both into one Result.
        auto started = app.invoke([&app] { return restart_backend(app); });
        const quelt::Result<void> outcome = started ? *started : std::unexpected(started.error());
        if (outcome) return;
        quelt::write_stderr(std::string(kBackendNoteTag) +
                            "could not start again: " + outcome.error().message + "\n");
        // The next turn of the loop shows this error instead of the original end.
        texts = backend_restart_failed_texts(outcome.error().message, spanish);
    }
}

}  // namespace corvel
