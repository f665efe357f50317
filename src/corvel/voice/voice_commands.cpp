/*
 * Routes the pages' voice commands through a fixed table of eleven rows, each naming its body and
 * where that body runs. dispatch_app_command looks the call's name up in the table: a row with a
 * text function resolves at once with constant JSON text, an on_main row runs its body on the
 * caller's thread, and an as_task row hands its body to call.app.spawn, where answer() resolves or
 * rejects the responder. app_command_reads_args_on_main consults the same table, so a row's Runs
 * value decides both answers. The public helpers after the table are the bodies' shared work and
 * can also be called directly.
 */
#include "voice/voice_commands.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "quelt/command_args.hpp"
#include "quelt/unicode.hpp"
#include "voice/activation_shortcut.hpp"
#include "voice/assistant_show_hide.hpp"
#include "voice/cancel_shortcut.hpp"
#include "voice/cancel_shortcut_disarm.hpp"
#include "voice/hit_rects.hpp"
#include "voice/mascot_click_through.hpp"
#include "voice/show_main_window.hpp"
#include "voice/voice_state.hpp"
#include "voice/voice_tray.hpp"

namespace corvel {

namespace {

namespace args = quelt::args;

// The two answers "voice_platform" can give, written once: the reply carries the text as it stands.
constexpr std::string_view kPlatformX11 =
    R"({"os":"linux","wayland":false,"mascotSupported":true,"shortcutSupported":true})";
// Differs from the X11 answer in every field but "os".
constexpr std::string_view kPlatformWayland =
    R"({"os":"linux","wayland":true,"mascotSupported":false,"shortcutSupported":false})";

// Where a command's body runs. The main thread never reads a call's arguments unless the body needs them
// at once; a task reads its own on its worker.
enum class Runs { on_main, on_main_reading_args, as_task };

// A body answers the value the page receives, or the error that refuses the call.
using CommandBody = quelt::Result<nlohmann::ordered_json> (*)(const quelt::CommandCall&);
// A body whose answer is one of a few constants gives its JSON text instead (on the main thread only).
using CommandText = std::string_view (*)(const quelt::CommandCall&);

// One table row. When `text` is set, dispatch never calls `body`, which is why the
// "voice_platform" row can leave `body` as nullptr.
struct VoiceCommand {
    std::string_view name;
    Runs runs;
    CommandBody body;
    CommandText text = nullptr;  // used instead of `body` when set
};

// The answer of every command that has no result of its own: the page receives JSON null.
quelt::Result<nlohmann::ordered_json> done() { return nlohmann::ordered_json(nullptr); }

// Turns a void outcome into a command's answer: an error passes through unchanged, and success
// becomes null.
quelt::Result<nlohmann::ordered_json> settled(const quelt::Result<void>& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return done();
}

// Reads no arguments, so it can run as constant text on the main thread.
std::string_view platform_text(const quelt::CommandCall& call) { return voice_platform_text(call.app); }

// Answers a bare JSON boolean.
quelt::Result<nlohmann::ordered_json> main_shown_body(const quelt::CommandCall& call) {
    return nlohmann::ordered_json(voice_main_shown(call.app));
}

quelt::Result<nlohmann::ordered_json> keep_alive_body(const quelt::CommandCall& call) {
    // An error from reading "enabled" is returned unchanged, and the stored flag keeps its old
    // value.
    auto enabled = args::required_bool(call.args, call.name, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    store_keep_alive(call.app, *enabled);
    return done();
}

quelt::Result<nlohmann::ordered_json> open_main_body(const quelt::CommandCall& call) {
    // An error from reading "section" refuses the call before the window is touched; otherwise the
    // optional the reader gives is passed on as it stands.
    auto section = args::optional_member_string(call.args, call.name, "section");
    if (!section) return std::unexpected(section.error());
    voice_open_main(call.app, *section);
    return done();
}

quelt::Result<nlohmann::ordered_json> quit_body(const quelt::CommandCall& call) {
    voice_quit(call.app);
    return done();
}

quelt::Result<nlohmann::ordered_json> hit_rects_body(const quelt::CommandCall& call) {
    // The list is moved into the setter, and the setter's outcome becomes the answer.
    auto rects = read_hit_rects_arg(call.args, call.name, "rects");
    if (!rects) return std::unexpected(rects.error());
    return settled(voice_set_mascot_hit_rects(call.app, std::move(*rects)));
}

quelt::Result<nlohmann::ordered_json> tray_body(const quelt::CommandCall& call) {
    auto enabled = args::required_bool(call.args, call.name, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    // The real tray functions are bound again on each call.
    return settled(voice_set_tray(call.app, *enabled, tray_component(call.app)));
}

quelt::Result<nlohmann::ordered_json> show_assistant_body(const quelt::CommandCall& call) {
    voice_show_assistant(call.app);
    return done();
}

quelt::Result<nlohmann::ordered_json> hide_assistant_body(const quelt::CommandCall& call) {
    voice_hide_assistant(call.app);
    return done();
}

quelt::Result<nlohmann::ordered_json> shortcut_body(const quelt::CommandCall& call) {
    // As with "section", only an error from the reader refuses the call; the setter's outcome is
    // the answer.
    auto accelerator = args::optional_member_string(call.args, call.name, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    return settled(voice_set_shortcut(call.app, *accelerator));
}

quelt::Result<nlohmann::ordered_json> cancel_shortcut_body(const quelt::CommandCall& call) {
    auto enabled = args::required_bool(call.args, call.name, "enabled");
    if (!enabled) return std::unexpected(enabled.error());
    return settled(voice_set_cancel_shortcut(call.app, *enabled));
}

// Names are compared exactly and must stay unique, since the first match wins. The size must equal
// the rows: a larger size leaves value-initialised rows with an empty name and null body, which an
// empty command name would then reach.
constexpr std::array<VoiceCommand, 11> kVoiceCommands = {{
    {"voice_platform", Runs::on_main, nullptr, platform_text},
    {"voice_main_shown", Runs::on_main, main_shown_body},
    {"voice_set_keep_alive", Runs::on_main_reading_args, keep_alive_body},
    {"voice_open_main", Runs::as_task, open_main_body},
    {"voice_quit", Runs::as_task, quit_body},
    {"voice_set_mascot_hit_rects", Runs::as_task, hit_rects_body},
    {"voice_set_tray", Runs::as_task, tray_body},
    {"voice_show_assistant", Runs::as_task, show_assistant_body},
    {"voice_hide_assistant", Runs::as_task, hide_assistant_body},
    {"voice_set_shortcut", Runs::as_task, shortcut_body},
    {"voice_set_cancel_shortcut", Runs::as_task, cancel_shortcut_body},
}};

// A linear search of the eleven names, compared exactly: "Voice_quit" finds nothing and gives
// nullptr.
const VoiceCommand* find_command(std::string_view name) {
    const auto* found = std::ranges::find(kVoiceCommands, name, &VoiceCommand::name);
    return found == kVoiceCommands.end() ? nullptr : found;
}

// The page's answer to a body that ran as a task.
void answer(const quelt::Responder& responder, const quelt::Result<nlohmann::ordered_json>& outcome) {
    // Success resolves with the value; failure rejects with the error's message alone.
    if (outcome)
        responder.resolve(*outcome);
    else
        responder.reject(outcome.error().message);
}

}  // namespace

std::string_view platform_answer_text(bool wayland) { return wayland ? kPlatformWayland : kPlatformX11; }

std::string_view voice_platform_text(const quelt::AppHandle& app) {
    // Without a VoiceState this gives the X11 answer.
    auto voice = app.try_state<VoiceState>();
    return platform_answer_text(voice && voice->wayland);
}

// Each step that fails counts as not shown: for example, a window that is visible but minimised,
// or whose minimised state cannot be read, gives false.
bool voice_main_shown(const quelt::AppHandle& app) {
    auto main = app.window(quelt::kMainWindowLabel);
    if (!main) return false;
    auto visible = main->is_visible();
    if (!visible || !*visible) return false;
    auto minimized = main->is_minimized();
    if (!minimized || *minimized) return false;
    return true;
}

void store_keep_alive(const quelt::AppHandle& app, bool on) {
    // Does nothing when there is no VoiceState.
    if (auto voice = app.try_state<VoiceState>()) voice->keep_alive.store(on);
}

void voice_open_main(const quelt::AppHandle& app, const std::optional<std::string>& section) {
    // The window is shown even when no section is given. A blank section such as "  " shows it
    // without sending the event.
    show_main_window(app);
    if (!section || quelt::trim_white_space(*section).empty()) return;
    // The page gets the section exactly as it was sent, surrounding blanks included.
    (void)app.emit_to(quelt::kMainWindowLabel, kOpenSettingsEvent, nlohmann::json{{"tab", *section}});
}

void voice_quit(const quelt::AppHandle& app) {
    // The shortcut is disarmed before the exit request, not left for the exit to take.
    disarm_cancel_shortcut(app);
    app.exit(0);
}

bool app_command_reads_args_on_main(std::string_view name) {
    const VoiceCommand* command = find_command(name);
    return command != nullptr && command->runs == Runs::on_main_reading_args;
}

// Returns false for an unknown name, leaving the call to be handled elsewhere.
quelt::Handled dispatch_app_command(const quelt::CommandCall& call, quelt::Responder responder) {
    const VoiceCommand* command = find_command(call.name);
    if (command == nullptr) return false;
    if (command->text != nullptr) {
        // Constant text needs no body and cannot fail.
        responder.resolve_json_text(command->text(call));
        return true;
    }
    // Both main-thread kinds run here. An error becomes the return value, so the call is refused
    // without the responder being used.
    if (command->runs != Runs::as_task) {
        auto outcome = command->body(call);
        if (!outcome) return std::unexpected(outcome.error());
        responder.resolve(std::move(*outcome));
        return true;
    }
    // `call` and `responder` are copied into the task, so they outlive this function; only the
    // body pointer is taken from the table.
    call.app.spawn([call, responder, body = command->body] {
        // The bodies report their failures as values; this only keeps a surprise from leaving the page's
        // call without an answer.
        try {
            answer(responder, body(call));
        } catch (const std::exception& e) {
            // Only a std::exception is caught; its text becomes the rejection.
            responder.reject(std::string(e.what()));
        }
    });
    // True means accepted: the task may not have answered yet.
    return true;
}

}  // namespace corvel
