#include "components/builtin_components.hpp"

namespace quelt::detail {

std::vector<Component> core_components() {
    std::vector<Component> components{Component{.name = "window", .commands = answer_window_command},
                                      Component{.name = "webview", .commands = answer_webview_command},
                                      app_component(), path_component()};
    // Registered but answering no command, so that their granted commands fail with "Command {} not found"
    // rather than "plugin {} not found".
    for (const char* name : {"menu", "tray", "image", "resources"})
        components.push_back(Component{.name = name});
    return components;
}

}  // namespace quelt::detail
