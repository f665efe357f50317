#pragma once
// The bodies of "voice_show_assistant" and "voice_hide_assistant". Both answer null whatever fails on the
// way; neither runs on the main thread (each waits for it).
#include "quelt/app_handle.hpp"

namespace corvel {

// Places "assistant" beside a visible "mascot", else in the top-right corner of the primary monitor's work
// area, and shows it; under Wayland, or when something it needs cannot be read, shows it where it is.
void voice_show_assistant(const quelt::AppHandle& app);

// Disarms the Escape cancel shortcut (also without an assistant window), then hides "assistant".
void voice_hide_assistant(const quelt::AppHandle& app);

}  // namespace corvel
