#pragma once
// Components the framework registers by itself, beside "event".
#include <string>
#include <vector>

#include "quelt/app.hpp"

namespace quelt::detail {

inline constexpr const char* kFrameworkVersion = "1.0.0";

// The "window" component's commands: the window queries and operations, on the calling window or the one
// named by "label". Main thread. Its operations are the toolkit's, so it is built with the backend.
Handled answer_window_command(const CommandCall& call, Responder responder);
// The "webview" component's commands: the web views' queries and the developer tools. Main thread; built
// with the backend.
Handled answer_webview_command(const CommandCall& call, Responder responder);
// "app": the application's identity and the pages' app-event listeners. Main thread.
Component app_component();

// "path": lexical path operations and the named base directories. Commands run on the main thread.
Component path_component();

// "menu", "image" and "resources": the menus and images pages make, as resources of their web view (see
// docs/page-api.md). Main thread; their toolkit halves are in gtk/, so they are built with the backend.
Component menu_component();
Component image_component();
Component resources_component();
// "tray": the trays pages make, as resources of their web view (see docs/page-api.md). Main thread; built
// with the backend.
Component tray_component();

// The framework's own components after "event", in the order they are set up: "window", "webview",
// "app", "path", "menu", "image", "resources", "tray".
std::vector<Component> core_components();

}  // namespace quelt::detail
