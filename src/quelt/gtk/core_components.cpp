/*
 * Lists the built-in components in a fixed order: window and webview carry only a name and a
 * command answerer built here, the rest come from factory functions. Builder::build places them
 * after the event component and before the app's own.
 */
#include "components/builtin_components.hpp"

namespace quelt::detail {

std::vector<Component> core_components() {
    std::vector<Component> components{Component{.name = "window", .commands = answer_window_command},
                                      Component{.name = "webview", .commands = answer_webview_command},
                                      app_component(),
                                      path_component(),
                                      menu_component(),
                                      image_component(),
                                      resources_component(),
                                      tray_component()};
    return components;
}

}  // namespace quelt::detail
