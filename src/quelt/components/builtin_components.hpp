#pragma once
// Components the framework registers by itself, beside "event", "window", "webview" and "app".
#include <string>

#include "quelt/app.hpp"

namespace quelt::detail {

// "path": lexical path operations and the named base directories. Commands run on the main thread.
Component path_component();

// A component that is registered but answers no command, so its granted commands fail with
// "Command {} not found" rather than "plugin {} not found".
Component command_less_component(std::string name);

}  // namespace quelt::detail
