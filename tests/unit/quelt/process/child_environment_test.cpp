#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/child_process_environment.hpp"
#include "quelt/toolkit_environment.hpp"
#include "scoped_env.hpp"

namespace quelt {
namespace {

using corvel::test::ScopedEnv;

bool has(const std::vector<std::string>& env, const std::string& entry) {
    return std::ranges::find(env, entry) != env.end();
}

bool names(const std::vector<std::string>& env, const std::string& name) {
    return std::ranges::any_of(env, [&](const std::string& e) { return e.starts_with(name + "="); });
}

// The variables the app sets for its own toolkit, each with the value it sets (the device's varies).
struct ToolkitVariable {
    const char* name;
    std::optional<std::string> value;
};
const ToolkitVariable kToolkitVariables[] = {
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"GDK_GL", "disable"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", std::nullopt},
};

// What the app set for its own toolkit stays out of its children's environment; what the user set, even
// empty, is neither changed nor left out.
TEST(ChildEnvironment, LeavesOutOnlyWhatTheAppSetForItsToolkit) {
    struct Case {
        const char* what;
        std::optional<std::string> user_value;  // each toolkit variable before the app starts
    };
    const Case cases[] = {
        {"the app's own values", std::nullopt},
        {"the user's values", "0"},
        {"the user's empty values", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<ScopedEnv>> user;
        for (const auto& variable : kToolkitVariables)
            user.push_back(std::make_unique<ScopedEnv>(variable.name, c.user_value));
        ScopedEnv marker(kToolkitOnlyVariables, std::nullopt);
        ScopedEnv other("CORVEL_TEST_NEIGHBOUR", "kept");
        prepare_toolkit_environment();
        const auto env = child_environment({{"ADDED", "1"}});
        for (const auto& variable : kToolkitVariables) {
            SCOPED_TRACE(variable.name);
            const char* own = std::getenv(variable.name);
            ASSERT_NE(own, nullptr);
            if (c.user_value) {
                EXPECT_EQ(own, *c.user_value);
                EXPECT_TRUE(has(env, std::string(variable.name) + "=" + *c.user_value));
            } else {
                if (variable.value) {
                    EXPECT_EQ(own, *variable.value);
                }
                EXPECT_FALSE(names(env, variable.name));
            }
        }
        EXPECT_FALSE(names(env, kToolkitOnlyVariables));
        EXPECT_TRUE(has(env, "CORVEL_TEST_NEIGHBOUR=kept"));
        EXPECT_TRUE(has(env, "ADDED=1"));
    }
}

// A restarted app inherits its own values and the list naming them: it keeps both, so its children still
// go without them; a variable it sets anew joins the list.
TEST(ChildEnvironment, ARestartKeepsTheInheritedListAndAddsToIt) {
    ScopedEnv renderer("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    ScopedEnv gl("GDK_GL", std::nullopt);
    ScopedEnv device("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128");
    ScopedEnv marker(kToolkitOnlyVariables, "WEBKIT_DISABLE_DMABUF_RENDERER:WEBKIT_WEB_RENDER_DEVICE_FILE");
    prepare_toolkit_environment();
    EXPECT_STREQ(std::getenv(kToolkitOnlyVariables),
                 "WEBKIT_DISABLE_DMABUF_RENDERER:WEBKIT_WEB_RENDER_DEVICE_FILE:GDK_GL");
    const auto env = child_environment({});
    for (const auto& variable : kToolkitVariables) EXPECT_FALSE(names(env, variable.name)) << variable.name;
}

// A list of several names, with an empty entry, leaves out each and nothing else.
TEST(ChildEnvironment, ReadsEveryNameOfTheList) {
    ScopedEnv marker(kToolkitOnlyVariables, ":CORVEL_TEST_A::CORVEL_TEST_B");
    ScopedEnv a("CORVEL_TEST_A", "1");
    ScopedEnv b("CORVEL_TEST_B", "2");
    ScopedEnv ab("CORVEL_TEST_AB", "3");
    const auto env = child_environment({});
    EXPECT_FALSE(names(env, "CORVEL_TEST_A"));
    EXPECT_FALSE(names(env, "CORVEL_TEST_B"));
    EXPECT_TRUE(has(env, "CORVEL_TEST_AB=3"));
}

}  // namespace
}  // namespace quelt
