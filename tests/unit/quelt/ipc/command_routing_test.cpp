/*
 * Tests route_command. A name starting with exactly "plugin:" is split into the component before
 * the first bar and the command up to the next bar. Any other name stays whole as an app command,
 * with an empty component.
 */
#include <gtest/gtest.h>

#include "ipc/command_route.hpp"

using quelt::detail::route_command;

// A name without a bar gives an empty command, and an empty component or command is still routed
// as a component call.
TEST(CommandRouting, SplitsComponentCommandsAndLeavesAppCommandsWhole) {
    struct Case {
        std::string name;
        bool is_component;
        std::string component;
        std::string command;
    };
    const Case cases[] = {
        {"voice_quit", false, "", "voice_quit"},
        {"plugin:event|listen", true, "event", "listen"},
        {"plugin:window|hide", true, "window", "hide"},
        {"plugin:a|b|c", true, "a", "b"},  // the command ends at the next bar
        {"plugin:event", true, "event", ""},
        {"plugin:|x", true, "", "x"},
        {"plugin:", true, "", ""},
        {"Plugin:event|listen", false, "", "Plugin:event|listen"},  // the prefix is case-sensitive
        {"", false, "", ""},
        {"x plugin:event|listen", false, "", "x plugin:event|listen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto route = route_command(c.name);
        EXPECT_EQ(route.is_component, c.is_component);
        EXPECT_EQ(route.component, c.component);
        EXPECT_EQ(route.command, c.command);
    }
}
