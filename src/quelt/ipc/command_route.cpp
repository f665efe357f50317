/*
 * Splits a requested name into its route: a name without the "plugin:" prefix goes whole to the
 * application, otherwise the text before the first bar names the component.
 */
#include "ipc/command_route.hpp"

namespace quelt::detail {

CommandRoute route_command(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return {false, {}, std::string(name)};
    std::string_view rest = name.substr(prefix.size());
    auto bar = rest.find('|');
    // With no bar, as in "plugin:fs", the command stays empty.
    if (bar == std::string_view::npos) return {true, std::string(rest), {}};
    std::string_view command = rest.substr(bar + 1);
    // Anything after a second bar is dropped: "plugin:a|b|c" gives component "a" and command "b".
    command = command.substr(0, command.find('|'));
    return {true, std::string(rest.substr(0, bar)), std::string(command)};
}

}  // namespace quelt::detail
