#pragma once
// The voice tray: an icon whose menu talks to the assistant, shows the main window or quits, switched on
// and off by the pages of "main". The menu's language is chosen when the tray is built.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"
#include "quelt/tray.hpp"

namespace corvel {

inline constexpr std::string_view kVoiceTrayId = "corvel-voice";
inline constexpr std::string_view kVoiceTrayTooltip = "Corvel";
inline constexpr std::string_view kVoiceTrayFailed = "voice_tray_failed";
inline constexpr std::string_view kTrayTalkId = "voice_talk";
inline constexpr std::string_view kTrayOpenId = "voice_open";
inline constexpr std::string_view kTrayQuitId = "voice_quit";

// What the voice tray asks of the tray component, and the interface language it asks when it builds the
// menu; `tray_component` binds the real ones.
struct TrayComponent {
    std::function<quelt::Result<quelt::MenuItem>(std::string id, std::string text, bool enabled,
                                                 std::optional<std::string> accelerator)>
        make_item;
    std::function<quelt::Result<quelt::Menu>(std::vector<quelt::MenuItem> items)> make_menu;
    std::function<quelt::Result<quelt::TrayIcon>(quelt::TrayConfig config)> build;
    std::function<std::optional<quelt::TrayIcon>(std::string_view id)> remove;
    std::function<bool(const std::filesystem::path& data_dir)> prefers_spanish;
};

TrayComponent tray_component(const quelt::AppHandle& app);

struct TrayMenuTexts {
    std::string_view talk;
    std::string_view open;
    std::string_view quit;
};
TrayMenuTexts tray_menu_texts(bool spanish);

// The body of "voice_set_tray": builds the tray when switched on and none is held, removes it when
// switched off. Holds `tray` across the language choice and the component's waits for the main thread.
// Fails with "voice_tray_failed". Not on the main thread.
[[nodiscard]] quelt::Result<void> voice_set_tray(const quelt::AppHandle& app, bool enabled,
                                                 const TrayComponent& component);

// The tray's menu-event handler, on the main thread: the three ids, compared exactly; others do nothing.
void on_tray_menu_event(const quelt::AppHandle& app, const quelt::MenuEvent& event);

}  // namespace corvel
