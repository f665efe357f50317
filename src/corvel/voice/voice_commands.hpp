#pragma once
// The pages' own commands: the eleven voice commands, matched by exact name.
#include <nlohmann/json.hpp>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/command.hpp"

namespace corvel {

inline constexpr std::string_view kOpenSettingsEvent = "corvel:open-settings";

// The application's command handler: answers "voice_platform", "voice_main_shown" and
// "voice_set_keep_alive" at once, runs the other eight as tasks, and gives every other name back (false).
// An argument of the wrong type refuses the call before any body runs. Main thread.
quelt::Handled dispatch_app_command(const quelt::CommandCall& call, quelt::Responder responder);
// Whether dispatch_app_command reads the arguments of `name` on the main thread: only "voice_set_keep_alive"
// does; the tasks read theirs on their worker, and the others read none. Any thread.
bool app_command_reads_args_on_main(std::string_view name);

// The answer to "voice_platform" as JSON text: {"os", "wayland", "mascotSupported", "shortcutSupported"}
// in that order, for a session on Wayland or not. Any thread.
std::string_view platform_answer_text(bool wayland);
std::string_view voice_platform_text(const quelt::AppHandle& app);
// "main" exists, is visible and is not minimised; every failure answers false. Any thread.
bool voice_main_shown(const quelt::AppHandle& app);
// Stores the keep-alive flag the window-event handler reads when "main" is asked to close. Any thread.
void store_keep_alive(const quelt::AppHandle& app, bool on);
// Brings "main" forward and, for a section that is not blank, sends it "corvel:open-settings". Not on the
// main thread.
void voice_open_main(const quelt::AppHandle& app, const std::optional<std::string>& section);
// Disarms the Escape shortcut, then asks to exit with code 0. Not on the main thread.
void voice_quit(const quelt::AppHandle& app);

}  // namespace corvel
