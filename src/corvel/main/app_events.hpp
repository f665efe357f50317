#pragma once
// The handlers that tie the shell to the application's life: run events, window events and second launches.
#include <string>
#include <vector>

#include "quelt/app_handle.hpp"
#include "quelt/events.hpp"
#include "quelt/window.hpp"

namespace corvel {

// Exit requested (never prevented): the exit sequence begins, and every window leaves the screen at once.
// Exit: the backend is stopped. Reopen: show "main". Main thread.
void on_run_event(const quelt::AppHandle& app, const quelt::RunEvent& event);

// Closing "main" exits with code 0 unless keep-alive is on (then it is hidden); "mascot" and "assistant"
// are only hidden; the assistant's Escape shortcut is disarmed when it closes or goes. Main thread.
void on_window_event(const quelt::Window& window, const quelt::WindowEvent& event);

// A second launch: its arguments go to the voice overlay, on a runtime task; its working directory is not
// used. The single-instance guard's thread.
void on_second_instance(const quelt::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace corvel
