#include "components/builtin_components.hpp"

namespace quelt::detail {

namespace {

Component answering(std::string name, ComponentCommandHandler commands) {
    Component c = command_less_component(std::move(name));
    c.commands = std::move(commands);
    return c;
}

}  // namespace

std::vector<Component> core_components() {
    std::vector<Component> components{answering("window", answer_window_command),
                                      answering("webview", answer_webview_command), app_component(),
                                      path_component()};
    for (const char* name : {"menu", "tray", "image", "resources"})
        components.push_back(command_less_component(name));
    return components;
}

}  // namespace quelt::detail
