#pragma once
// Components the framework registers by itself, beside "event".
#include <string>
#include <vector>

#include "quelt/app.hpp"

namespace quelt::detail {

inline constexpr const char* kFrameworkVersion = "1.0.0";

// The "window" component's commands: the window queries and operations, on the calling window or the one
// named by "label". Main thread. Its operations are the toolkit's, so it is built with the backend.
bool answer_window_command(const CommandCall& call, Responder& responder);
// The "webview" component's commands: the web views' queries and the developer tools. Main thread; built
// with the backend.
bool answer_webview_command(const CommandCall& call, Responder& responder);
// "app": the application's identity and the pages' app-event listeners. Main thread.
Component app_component();

// "path": lexical path operations and the named base directories. Commands run on the main thread.
Component path_component();

// A component that is registered but answers no command, so its granted commands fail with
// "Command {} not found" rather than "plugin {} not found".
Component command_less_component(std::string name);

// The framework's own components after "event", in the order they are set up: "window", "webview",
// "app", "path", and "menu", "tray", "image" and "resources", which answer no command yet.
std::vector<Component> core_components();

}  // namespace quelt::detail
