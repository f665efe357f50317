#pragma once
// Activating the assistant: the event every page gets, second launches with the assistant flag, and the
// assistant page's readiness.
#include <string>
#include <string_view>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/events.hpp"
#include "quelt/window.hpp"

namespace corvel {

inline constexpr std::string_view kVoiceActivateEvent = "corvel:voice-activate";
// Between the assistant page's first finished load and a waiting command-line activation.
inline constexpr auto kDelayedActivation = std::chrono::milliseconds(1200);

// Sends "corvel:voice-activate" with {"source": source} to every page; a failed emit is dropped. Any thread.
void emit_voice_activate(const quelt::AppHandle& app, std::string_view source);

// A second launch's arguments (program path first): the assistant flag activates now or once the assistant
// page is ready; without it "main" is brought forward. Any thread but the main one.
void handle_assistant_launch_args(const quelt::AppHandle& app, std::vector<std::string> args);

// Page-load handler of "assistant". Main thread.
void on_assistant_page_load(const quelt::Window& window, const quelt::PageLoadEvent& event);

}  // namespace corvel
