/*
 * Tests answer_app_listener_command on an AppListenerRegistry. register_listener answers a new
 * unsigned id for each registration, remove_listener forgets one by that id, and bad arguments are
 * refused with exact messages. run builds a call from main's top frame, records what the Responder
 * gets, and folds the command's result into one Outcome: the refusal's text, or "not answered"
 * when the registry does not handle the command.
 */
#include "core/app_listeners.hpp"

#include <gtest/gtest.h>

#include "core/app_core.hpp"

namespace {

using nlohmann::json;

struct Outcome {
    // This is the ok flag the responder received; it stays false when the responder was never
    // called.
    bool answered = false;
    json value;
    std::string error;  // the refusal's text, when the handler refused the call
};

// Each run makes a fresh AppCore, while the registry passed in carries state from one run to the
// next. The responder converts ordered_json to json, so values compare directly with plain json.
Outcome run(quelt::AppListenerRegistry& registry, const std::string& name, const json& args) {
    Outcome outcome;
    quelt::Responder responder([&outcome](bool ok, nlohmann::ordered_json value) {
        outcome.answered = ok;
        outcome.value = json(value);
    });
    auto core = std::make_shared<quelt::detail::AppCore>();
    // The call site's last field is true here; the events tests pass false for a call from a frame
    // that is not the top one.
    quelt::CommandCall call{name,
                            {"plugin:app|" + name, "main", "main", "http://127.0.0.1:1/", true},
                            quelt::CommandArgs(args),
                            quelt::AppHandle(core)};
    // An error means the handler refused the call; false means the command is not a listener
    // command at all.
    auto handled = quelt::answer_app_listener_command(registry, call, responder);
    if (!handled)
        outcome.error = handled.error().message;
    else if (!*handled)
        outcome.error = "not answered";
    return outcome;
}

}  // namespace

TEST(AppListeners, RegisterGivesFreshIdsAndRemoveForgetsThem) {
    quelt::AppListenerRegistry registry;
    auto first = run(registry, "register_listener", {{"event", "back-button"}, {"handler", 7}});
    // The handler may be a bare number or an object; both register.
    auto second = run(registry, "register_listener", {{"event", "back-button"}, {"handler", {{"id", 8}}}});
    ASSERT_TRUE(first.answered && second.answered);
    ASSERT_TRUE(first.value.is_number_unsigned());
    EXPECT_NE(first.value, second.value);
    EXPECT_EQ(registry.count("back-button"), 2u);

    // remove_listener takes the id under "channelId" here and under "id" further down.
    auto removed = run(registry, "remove_listener", {{"event", "back-button"}, {"channelId", first.value}});
    EXPECT_TRUE(removed.answered);
    EXPECT_EQ(removed.value, nullptr);
    EXPECT_EQ(registry.count("back-button"), 1u);
    // Removing again, or under another event, changes nothing and is not an error.
    EXPECT_TRUE(
        run(registry, "remove_listener", {{"event", "back-button"}, {"channelId", first.value}}).answered);
    // A wrong event does nothing, yet is still answered; the count stays 1 until the right event
    // is named.
    EXPECT_TRUE(run(registry, "remove_listener", {{"event", "other"}, {"id", second.value}}).answered);
    EXPECT_EQ(registry.count("back-button"), 1u);
    EXPECT_TRUE(run(registry, "remove_listener", {{"event", "back-button"}, {"id", second.value}}).answered);
    EXPECT_EQ(registry.count("back-button"), 0u);
}

TEST(AppListeners, BadArgumentsAreRefusedAndRegisterNothing) {
    quelt::AppListenerRegistry registry;
    // Each case gives the argument named in the refusal. remove_listener reports a missing
    // channelId when the event is given, and a missing event when the channelId is given; -1 fails
    // the at-least-0 rule.
    const std::tuple<const char*, json, const char*> cases[] = {
        {"register_listener", json::object(),
         R"(invalid argument "event" of command "register_listener": expected a string, found nothing)"},
        {"register_listener",
         {{"event", 3}, {"handler", 1}},
         R"(invalid argument "event" of command "register_listener": expected a string, found a number)"},
        {"register_listener",
         {{"event", ""}, {"handler", 1}},
         R"(invalid argument "event" of command "register_listener": expected a non-empty string, )"
         R"(found an empty string)"},
        {"register_listener",
         {{"event", "e"}},
         R"(invalid argument "handler" of command "register_listener": expected the page's handler, )"
         R"(found nothing)"},
        {"register_listener",
         {{"event", "e"}, {"handler", nullptr}},
         R"(invalid argument "handler" of command "register_listener": expected the page's handler, )"
         R"(found null)"},
        {"remove_listener",
         {{"event", "e"}},
         R"(invalid argument "channelId" of command "remove_listener": expected a whole number of at least 0, )"
         R"(found nothing)"},
        {"remove_listener",
         {{"event", "e"}, {"channelId", "1"}},
         R"(invalid argument "channelId" of command "remove_listener": expected a whole number of at least 0, )"
         R"(found a string)"},
        {"remove_listener",
         {{"event", "e"}, {"channelId", -1}},
         R"(invalid argument "channelId" of command "remove_listener": expected a whole number of at least 0, )"
         R"(found -1)"},
        {"remove_listener",
         {{"channelId", 1}},
         R"(invalid argument "event" of command "remove_listener": expected a string, found nothing)"},
    };
    for (const auto& [name, args, text] : cases) {
        auto outcome = run(registry, name, args);
        EXPECT_FALSE(outcome.answered) << args;
        EXPECT_EQ(outcome.error, text) << args;
    }
    // None of the refused calls registered anything under "e".
    EXPECT_EQ(registry.count("e"), 0u);
    // "version" is not a listener command, so the registry leaves it unanswered rather than
    // refusing it.
    EXPECT_EQ(run(registry, "version", json::object()).error, "not answered");
}
