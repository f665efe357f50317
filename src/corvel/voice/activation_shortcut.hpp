#pragma once
// The activation shortcut: "voice_set_shortcut" replaces the one system-wide combination whose every press
// and release reaches all pages as "corvel:voice-activate" {"source":"shortcut","state":...}.
#include <optional>
#include <string>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/error.hpp"
#include "quelt/shortcut.hpp"

namespace corvel {

inline constexpr std::string_view kShortcutUnsupported = "voice_shortcut_unsupported";
inline constexpr std::string_view kShortcutInvalid = "voice_shortcut_invalid";
inline constexpr std::string_view kShortcutTaken = "voice_shortcut_taken";

// What the page asked for: none for absent, null or white space alone; else the text trimmed of Unicode
// white space. Pure.
std::optional<std::string_view> requested_accelerator(const std::optional<std::string>& accelerator);

// The command's body; the error is one of the three codes above. Holds the `voice_shortcut` lock across
// every call to the global-shortcut component, so never on the main thread.
[[nodiscard]] quelt::Result<void> voice_set_shortcut(const quelt::AppHandle& app,
                                                     const std::optional<std::string>& accelerator);

// The handler of every registration made here. Main thread.
void on_voice_shortcut(const quelt::AppHandle& app, const quelt::Shortcut& shortcut,
                       quelt::ShortcutState state);

}  // namespace corvel
