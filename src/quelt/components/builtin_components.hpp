#pragma once
// Components the framework registers by itself, beside "event", "window", "webview" and "app".
#include <string>

#include "quelt/app.hpp"

namespace quelt::detail {

// "path": lexical path operations and the named base directories. Commands run on the main thread.
Component path_component();

}  // namespace quelt::detail
