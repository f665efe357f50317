#include "voice/voice_commands.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "quelt/command_args.hpp"
#include "quelt/command_refusal.hpp"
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

#ifdef __APPLE__
constexpr const char* kPlatformOs = "macos";
#else
constexpr const char* kPlatformOs = "linux";
#endif

// The page's answer to a command that answers null when it succeeds.
void settle(const quelt::Responder& responder, const quelt::Result<void>& outcome) {
    if (outcome)
        responder.resolve(nullptr);
    else
        responder.reject(outcome.error().message);
}

// The eight commands that run as tasks; every one of them answers null when it succeeds.
constexpr std::array<std::string_view, 8> kTaskCommands = {
    "voice_open_main",      "voice_quit",           "voice_set_mascot_hit_rects", "voice_set_tray",
    "voice_show_assistant", "voice_hide_assistant", "voice_set_shortcut",         "voice_set_cancel_shortcut",
};

quelt::Result<void> run_task(const quelt::CommandCall& call) {
    const auto& app = call.app;
    const std::string& name = call.name;
    if (name == "voice_quit") {
        voice_quit(app);
        return {};
    }
    if (name == "voice_show_assistant") {
        voice_show_assistant(app);
        return {};
    }
    if (name == "voice_hide_assistant") {
        voice_hide_assistant(app);
        return {};
    }
    if (name == "voice_open_main" || name == "voice_set_shortcut") {
        const bool open_main = name == "voice_open_main";
        auto text = args::optional_member_string(call.args, name, open_main ? "section" : "accelerator");
        if (!text) return std::unexpected(text.error());
        if (!open_main) return voice_set_shortcut(app, *text);
        voice_open_main(app, *text);
        return {};
    }
    if (name == "voice_set_cancel_shortcut" || name == "voice_set_tray") {
        auto enabled = args::required_bool(call.args, name, "enabled");
        if (!enabled) return std::unexpected(enabled.error());
        if (name == "voice_set_tray") return voice_set_tray(app, *enabled, tray_component(app));
        return voice_set_cancel_shortcut(app, *enabled);
    }
    if (name == "voice_set_mascot_hit_rects") {
        auto rects = read_hit_rects_arg(call.args, name, "rects");
        if (!rects) return std::unexpected(rects.error());
        return voice_set_mascot_hit_rects(app, std::move(*rects));
    }
    return quelt::fail(quelt::command_not_found_text(name));
}

}  // namespace

nlohmann::ordered_json voice_platform(const quelt::AppHandle& app) {
    auto voice = app.try_state<VoiceState>();
    const bool wayland = voice && voice->wayland;
    nlohmann::ordered_json answer;
    answer["os"] = kPlatformOs;
    answer["wayland"] = wayland;
    answer["mascotSupported"] = !wayland;
    answer["shortcutSupported"] = !wayland;
    return answer;
}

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
    if (auto voice = app.try_state<VoiceState>()) voice->keep_alive.store(on);
}

void voice_open_main(const quelt::AppHandle& app, const std::optional<std::string>& section) {
    show_main_window(app);
    if (!section || quelt::trim_white_space(*section).empty()) return;
    // The page gets the section exactly as it was sent, surrounding blanks included.
    (void)app.emit_to(quelt::kMainWindowLabel, kOpenSettingsEvent, nlohmann::json{{"tab", *section}});
}

void voice_quit(const quelt::AppHandle& app) {
    disarm_cancel_shortcut(app);
    app.exit(0);
}

bool app_command_reads_args_on_main(std::string_view name) { return name == "voice_set_keep_alive"; }

quelt::Handled dispatch_app_command(const quelt::CommandCall& call, quelt::Responder responder) {
    const std::string& name = call.name;
    const auto& app = call.app;
    if (name == "voice_platform") {
        responder.resolve(voice_platform(app));
        return true;
    }
    if (name == "voice_main_shown") {
        responder.resolve(voice_main_shown(app));
        return true;
    }
    if (name == "voice_set_keep_alive") {
        auto enabled = args::required_bool(call.args, name, "enabled");
        if (!enabled) return std::unexpected(enabled.error());
        store_keep_alive(app, *enabled);
        responder.resolve(nullptr);
        return true;
    }
    if (std::ranges::find(kTaskCommands, name) == kTaskCommands.end()) return false;
    app.spawn([call, responder] {
        // The bodies report their failures as values; this only keeps a surprise from leaving the page's
        // call without an answer.
        try {
            settle(responder, run_task(call));
        } catch (const std::exception& e) {
            responder.reject(std::string(e.what()));
        }
    });
    return true;
}

}  // namespace corvel
