/*
 * Builds and removes the voice tray icon through a TrayComponent of function objects, which
 * tray_component binds to the real tray functions. voice_set_tray holds VoiceState's `tray` lock
 * across building or removing, so two switches at once are serialised and at most one icon is
 * held. The menu's three items carry fixed ids, and on_tray_menu_event maps those ids to talking,
 * showing "main" or exiting.
 */
#include "voice/voice_tray.hpp"

#include <utility>

#include "app_data/interface_language.hpp"
#include "voice/show_main_window.hpp"
#include "voice/voice_activation.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

namespace {

// Every failure collapses into the one error text, and the component's own message is dropped.
[[nodiscard]] quelt::Result<void> tray_failed() { return quelt::fail(std::string(kVoiceTrayFailed)); }

[[nodiscard]] quelt::Result<quelt::TrayIcon> build_voice_tray(const quelt::AppHandle& app,
                                                              const VoiceState& voice,
                                                              const TrayComponent& component) {
    // The language is read only here, so a later change of preference reaches the menu only when
    // the tray is switched off and on again.
    const TrayMenuTexts texts = tray_menu_texts(component.prefers_spanish(voice.data_dir));
    std::vector<quelt::MenuItem> items;
    // Three items in fixed order (talk, open, quit), each enabled and without an accelerator; the
    // first item that fails to build ends the attempt with its error.
    for (auto [id, text] : {std::pair{kTrayTalkId, texts.talk}, std::pair{kTrayOpenId, texts.open},
                            std::pair{kTrayQuitId, texts.quit}}) {
        auto item = component.make_item(std::string(id), std::string(text), true, std::nullopt);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    auto menu = component.make_menu(std::move(items));
    if (!menu) return std::unexpected(menu.error());

    quelt::TrayConfig config;
    config.id = kVoiceTrayId;
    config.tooltip = kVoiceTrayTooltip;
    config.menu = std::move(*menu);
    // A left click opens the menu too, and picked items reach on_tray_menu_event.
    config.menu_on_left_click = true;
    config.on_menu_event = on_tray_menu_event;
    config.icon = app.default_window_icon();
    return component.build(std::move(config));
}

}  // namespace

TrayComponent tray_component(const quelt::AppHandle& app) {
    return TrayComponent{
        quelt::make_menu_item,
        quelt::make_menu,
        [app](quelt::TrayConfig config) { return quelt::build_tray(app, std::move(config)); },
        [app](std::string_view id) { return quelt::remove_tray(app, id); },
        prefers_spanish,
    };
}

TrayMenuTexts tray_menu_texts(bool spanish) {
    if (spanish) return {"Hablar", "Mostrar ventana", "Salir"};
    return {"Talk", "Show window", "Quit"};
}

[[nodiscard]] quelt::Result<void> voice_set_tray(const quelt::AppHandle& app, bool enabled,
                                                 const TrayComponent& component) {
    auto voice = app.try_state<VoiceState>();
    if (!voice) return tray_failed();
    auto tray = voice->tray.lock();
    // A lock marked failed refuses both switching on and switching off.
    if (tray.failed()) return tray_failed();
    if (!enabled) {
        std::optional<VoiceTray> taken = std::exchange(*tray, std::nullopt);
        // Switching off with no tray held still succeeds.
        if (!taken) return {};
        // Our handle goes first; the icon leaves the panel once the component lets go of its registration.
        taken.reset();
        std::optional<quelt::TrayIcon> removed = component.remove(kVoiceTrayId);
        removed.reset();
        return {};
    }
    // Already on: nothing is rebuilt and the call succeeds.
    if (tray->has_value()) return {};
    auto built = build_voice_tray(app, *voice, component);
    // The build error is replaced by the fixed failure text, and the slot stays empty so a later
    // call can try again.
    if (!built) return tray_failed();
    *tray = VoiceTray{std::move(*built)};
    return {};
}

void on_tray_menu_event(const quelt::AppHandle& app, const quelt::MenuEvent& event) {
    // Ids are compared exactly; any other id does nothing.
    if (event.id == kTrayTalkId) {
        emit_voice_activate(app, "tray");
    } else if (event.id == kTrayOpenId) {
        show_main_window(app);
    } else if (event.id == kTrayQuitId) {
        // Unlike the "voice_quit" command, the Escape shortcut is left as it is: the exit takes it anyway.
        app.exit(0);
    }
}

}  // namespace corvel
