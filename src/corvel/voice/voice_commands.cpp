#include "voice/voice_commands.hpp"

#include <array>
#include <exception>

#include "quelt/command_refusal.hpp"
#include "quelt/unicode.hpp"
#include "voice/activation_shortcut.hpp"
#include "voice/assistant_show_hide.hpp"
#include "voice/cancel_shortcut.hpp"
#include "voice/cancel_shortcut_disarm.hpp"
#include "voice/mascot_click_through.hpp"
#include "voice/show_main_window.hpp"
#include "voice/voice_command_args.hpp"
#include "voice/voice_state.hpp"
#include "voice/voice_tray.hpp"

namespace corvel {

namespace {

#ifdef __APPLE__
constexpr const char* kPlatformOs = "macos";
#else
constexpr const char* kPlatformOs = "linux";
#endif

void reject_with(const quelt::Responder& responder, const quelt::Error& error) {
    responder.reject(error.message);
}

// The shortcut and placement commands, run as tasks like the rest.
constexpr std::array<std::string_view, 4> kShortcutAndPlacementCommands = {
    "voice_show_assistant",
    "voice_hide_assistant",
    "voice_set_shortcut",
    "voice_set_cancel_shortcut",
};

void answer(const quelt::Responder& responder, const quelt::Result<void>& outcome) {
    if (outcome) return responder.resolve(nullptr);
    responder.reject(outcome.error().message);
}

// False for a name that is not one of kShortcutAndPlacementCommands.
bool run_shortcut_or_placement(const quelt::CommandCall& call, const quelt::Responder& responder) {
    const auto& app = call.app;
    const std::string& name = call.name;
    if (name == "voice_show_assistant") {
        voice_show_assistant(app);
        responder.resolve(nullptr);
    } else if (name == "voice_hide_assistant") {
        voice_hide_assistant(app);
        responder.resolve(nullptr);
    } else if (name == "voice_set_shortcut") {
        auto accelerator = read_optional_text_arg(call.args, name, "accelerator");
        if (!accelerator)
            reject_with(responder, accelerator.error());
        else
            answer(responder, voice_set_shortcut(app, *accelerator));
    } else if (name == "voice_set_cancel_shortcut") {
        auto enabled = read_bool_arg(call.args, name, "enabled");
        if (!enabled)
            reject_with(responder, enabled.error());
        else
            answer(responder, voice_set_cancel_shortcut(app, *enabled));
    } else {
        return false;
    }
    return true;
}

void run_task(const quelt::CommandCall& call, quelt::Responder responder) {
    const auto& app = call.app;
    const std::string& name = call.name;
    if (name == "voice_open_main") {
        auto section = read_optional_text_arg(call.args, name, "section");
        if (!section) return reject_with(responder, section.error());
        voice_open_main(app, *section);
        return responder.resolve(nullptr);
    }
    if (name == "voice_quit") {
        voice_quit(app);
        return responder.resolve(nullptr);
    }
    if (run_shortcut_or_placement(call, responder)) return;
    if (name == "voice_set_mascot_hit_rects") {
        auto rects = read_hit_rects_arg(call.args, name, "rects");
        if (!rects) return reject_with(responder, rects.error());
        auto stored = voice_set_mascot_hit_rects(app, std::move(*rects));
        if (!stored) return reject_with(responder, stored.error());
        return responder.resolve(nullptr);
    }
    if (name == "voice_set_tray") {
        auto enabled = read_bool_arg(call.args, name, "enabled");
        if (!enabled) return reject_with(responder, enabled.error());
        auto switched = voice_set_tray(app, *enabled, tray_component(app));
        if (!switched) return reject_with(responder, switched.error());
        return responder.resolve(nullptr);
    }
    responder.reject(quelt::command_not_found_text(name));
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

bool dispatch_app_command(const quelt::CommandCall& call, quelt::Responder responder) {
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
        auto enabled = read_bool_arg(call.args, name, "enabled");
        if (!enabled) {
            reject_with(responder, enabled.error());
            return true;
        }
        store_keep_alive(app, *enabled);
        responder.resolve(nullptr);
        return true;
    }
    bool is_task = name == "voice_open_main" || name == "voice_quit" ||
                   name == "voice_set_mascot_hit_rects" || name == "voice_set_tray";
    for (auto command : kShortcutAndPlacementCommands) is_task = is_task || name == command;
    if (!is_task) return false;
    app.spawn([call, responder] {
        try {
            run_task(call, responder);
        } catch (const std::exception& e) {
            responder.reject(std::string(e.what()));
        }
    });
    return true;
}

}  // namespace corvel
