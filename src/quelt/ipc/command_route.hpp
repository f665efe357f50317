#pragma once
// How a requested command name is routed: "plugin:<component>|<command>" to a component, anything else
// to the application's handler. Pure.
#include <string>
#include <string_view>

namespace quelt::detail {

struct CommandRoute {
    bool is_component = false;
    std::string component;  // component commands only
    std::string command;    // the bare command for a component; the full name for the application
};

CommandRoute route_command(std::string_view name);

}  // namespace quelt::detail
