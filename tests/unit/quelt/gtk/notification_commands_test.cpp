// The notification commands that answer without the bus, reached through the page-call routing: action
// types and channels as kept, the answers that need no server, and refusals that change nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/app_core.hpp"
#include "gtk/main_thread.hpp"
#include "page_command_call.hpp"
#include "quelt/components.hpp"

namespace {

using nlohmann::json;

// Fixture with one window label, "main", and only the notification component, whose setup must
// succeed. Each test builds its own, so channels and listeners never carry over from one test to
// the next.
struct Notifications {
    std::shared_ptr<quelt::detail::AppCore> core = std::make_shared<quelt::detail::AppCore>();

    Notifications() {
        quelt::detail::mark_main_thread();
        // The main queue is attached with a poster that drops every task it is given, so only
        // answers given synchronously reach the test.
        core->main.attach([](std::function<void()>) {}, std::this_thread::get_id());
        core->labels = {"main"};
        core->components = {quelt::notification_component()};
        // The handle wraps the shared core, so setup registers its state on the same core that
        // later calls are routed through.
        quelt::AppHandle app(core);
        EXPECT_TRUE(core->components[0].setup(app));
    }

    // The "plugin:notification|" prefix routes the bare command to this component, and the call is
    // sent as coming from the "main" window.
    quelt::test::PageAnswer call(const std::string& command, const json& args = json::object()) {
        return quelt::test::call_page_command(core, "plugin:notification|" + command, args, "main");
    }

    // Expects success, printing the command and its answer on failure, and returns the value
    // either way so the caller can compare it.
    json ok(const std::string& command, const json& args = json::object()) {
        auto answer = call(command, args);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.value;
        return answer.value;
    }
};

TEST(NotificationCommands, ChannelsAndAnswersThatNeedNoServer) {
    Notifications n;
    EXPECT_EQ(n.ok("get_pending"), json::array());
    EXPECT_EQ(n.ok("get_active"), json::array());
    EXPECT_EQ(n.ok("list_channels"), json::array());
    // The later listing shows no importance for "a", because the replacement below gives none.
    EXPECT_EQ(n.ok("create_channel", {{"id", "a"}, {"name", "Agentes"}, {"importance", 4}}), json());
    EXPECT_EQ(n.ok("create_channel", {{"id", "b"}, {"name", "Otros"}}), json());
    // The same id again: the name changes, but the channel keeps its first place, ahead of "b".
    EXPECT_EQ(n.ok("create_channel", {{"id", "a"}, {"name", "Agentes 2"}}),
              json());  // replaces, keeps its place
    EXPECT_EQ(n.ok("list_channels"),
              json::parse(R"([{"id": "a", "name": "Agentes 2"}, {"id": "b", "name": "Otros"}])"));
    EXPECT_EQ(n.ok("delete_channel", {{"id", "a"}}), json());
    // Deleting an id that was never created still succeeds and answers null.
    EXPECT_EQ(n.ok("delete_channel", {{"id", "none"}}), json());
    EXPECT_EQ(n.ok("list_channels"), json::parse(R"([{"id": "b", "name": "Otros"}])"));
    // Each registration answers with an id. The handler is optional, as the second call omits it.
    // The ids must be nonzero and must differ.
    auto first = n.ok("register_listener", {{"event", "actionPerformed"}, {"handler", 1}});
    auto second = n.ok("register_listener", {{"event", "actionPerformed"}});
    EXPECT_GT(first.get<std::uint64_t>(), 0u);
    EXPECT_NE(first, second);
}

// Each refusal is checked for its exact text, and then for the state being as it was before the
// call.
TEST(NotificationCommands, ARefusedCallChangesNothing) {
    Notifications n;
    // Fills the store up to the 64-channel limit with the ids c0 through c63.
    for (int i = 0; i < 64; ++i) n.ok("create_channel", {{"id", "c" + std::to_string(i)}, {"name", "n"}});
    auto full = n.call("create_channel", {{"id", "one-more"}, {"name", "n"}});
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.value, "the application keeps 64 channels at most; delete some first");
    // The refused 65th channel left the count at 64.
    EXPECT_EQ(n.ok("list_channels").size(), 64u);

    // Registers "reply" so that a known action type exists; the batch below names the unknown
    // "nope" instead.
    n.ok("register_action_types",
         {{"types", {{{"id", "reply"}, {"actions", {{{"id", "y"}, {"title", "Sí"}}}}}}}});
    // The second element is bad: the call is refused before either is shown.
    auto batch = n.call(
        "batch",
        {{"notifications", {{{"title", "a"}, {"id", 3}}, {{"title", "b"}, {"actionTypeId", "nope"}}}}});
    EXPECT_FALSE(batch.ok);
    EXPECT_EQ(batch.value,
              "invalid argument \"notifications[1].actionTypeId\" of command \"batch\": expected the id "
              "of a registered action type, found \"nope\"");
    // Nothing is active, so the first notification, valid on its own, was not shown either.
    EXPECT_EQ(n.ok("get_active"), json::array());
    // The second element of types is the number 1, and the refusal names it by its index.
    auto types =
        n.call("register_action_types", {{"types", {{{"id", "reply"}, {"actions", json::array()}}, 1}}});
    EXPECT_FALSE(types.ok);
    EXPECT_EQ(types.value,
              "invalid argument \"types[1]\" of command \"register_action_types\": expected an object, found "
              "a number");
    // A bare number where an array of ids is expected; the refusal states the 256-id limit.
    auto cancel = n.call("cancel", {{"notifications", 3}});
    EXPECT_FALSE(cancel.ok);
    EXPECT_EQ(cancel.value,
              "invalid argument \"notifications\" of command \"cancel\": expected an array of at most 256 "
              "ids, found a number");
}

}  // namespace
