#include "components/builtin_components.hpp"

namespace quelt::detail {

std::vector<Component> core_components() {
    std::vector<Component> components{Component{.name = "window", .commands = answer_window_command},
                                      Component{.name = "webview", .commands = answer_webview_command},
                                      app_component(),
                                      path_component(),
                                      menu_component(),
                                      image_component(),
                                      resources_component()};
    // Registered but answering no command, so that its granted commands fail with "Command {} not found"
    // rather than "plugin {} not found".
    components.push_back(Component{.name = "tray"});
    return components;
}

}  // namespace quelt::detail
