#include <gtest/gtest.h>

#include <algorithm>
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

// What the app set for its own toolkit stays out of its children's environment; what the user set reaches them.
TEST(ChildEnvironment, LeavesOutOnlyWhatTheAppSetForItsToolkit) {
    struct Case {
        const char* what;
        std::optional<std::string> user_value;  // WEBKIT_DISABLE_DMABUF_RENDERER before the app starts
        bool child_sees;
    };
    const Case cases[] = {
        {"the app's own value", std::nullopt, false},
        {"the user's value", "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv user("WEBKIT_DISABLE_DMABUF_RENDERER", c.user_value);
        ScopedEnv marker(kToolkitOnlyVariables, std::nullopt);
        ScopedEnv other("CORVEL_TEST_NEIGHBOUR", "kept");
        prepare_toolkit_environment();
        const auto env = child_environment({{"ADDED", "1"}});
        EXPECT_EQ(names(env, "WEBKIT_DISABLE_DMABUF_RENDERER"), c.child_sees);
        if (c.user_value) {
            EXPECT_TRUE(has(env, "WEBKIT_DISABLE_DMABUF_RENDERER=" + *c.user_value));
        }
        EXPECT_FALSE(names(env, kToolkitOnlyVariables));
        EXPECT_TRUE(has(env, "CORVEL_TEST_NEIGHBOUR=kept"));
        EXPECT_TRUE(has(env, "ADDED=1"));
    }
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
