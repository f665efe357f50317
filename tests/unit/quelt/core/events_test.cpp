// Events: page registrations through the "event" component, native listeners, and what reaches pages.
#include <gtest/gtest.h>

#include "core/event_hub.hpp"
#include "core/held_events.hpp"
#include "test_core.hpp"
#include "toolkit_seams.hpp"

using namespace corvel::test;
using quelt::detail::dispatch_page_call;

namespace {

// The fixture's AppHandle shares the TestCore's core. SetUp drains any scripts already recorded,
// so each test sees only what it causes itself.
struct Events : ::testing::Test {
    TestCore t;
    quelt::AppHandle app{t.core};

    void SetUp() override { take_evals(); }

    // Dispatches a page command as if sent from the window labelled label, passing the arguments
    // as JSON text; the answer lands in the returned Answer.
    std::shared_ptr<Answer> call(const std::string& command, const nlohmann::json& args,
                                 const std::string& label = "main") {
        auto answer = std::make_shared<Answer>();
        dispatch_page_call(t.core, site(command, label), quelt::CommandArgs::from_text(args.dump()),
                           recording(answer));
        return answer;
    }

    // The handler ids and payload a delivery script hands to the page.
    static std::pair<nlohmann::json, nlohmann::json> parse(const std::string& script) {
        // The script holds __deliver(ids, message); the ten characters of "__deliver(" are
        // skipped, and the text runs up to the last ");".
        auto open = script.find("__deliver(");
        std::string inner = script.substr(open + 10, script.rfind(");") - open - 10);
        // The ids array comes first, so the first "]," ends it. For example, inner "[3],{...}" has
        // the comma at 2: "[3]" is the ids, and the message starts at 4.
        auto comma = inner.find("],");
        return {nlohmann::json::parse(inner.substr(0, comma + 1)),
                nlohmann::json::parse(inner.substr(comma + 2))};
    }
};

}  // namespace

// Listening answers an unsigned id. The payload, quotes and "</script>" included, reaches main's
// handler 3 unchanged; an emit_to to another window, and an event nobody listens to, produce no
// script.
TEST_F(Events, APageListenerGetsEmitsToAllAndToItsWindow) {
    auto listened = call("plugin:event|listen", {{"event", "corvel:voice-activate"}, {"handler", 3}});
    ASSERT_TRUE(listened->ok) << listened->value;
    ASSERT_TRUE(listened->value.is_number_unsigned());

    nlohmann::json payload = {
        {"source", "shortcut"}, {"state", "pressed"}, {"text", "quote \" and </script>"}};
    ASSERT_TRUE(app.emit("corvel:voice-activate", payload));
    auto evals = take_evals();
    ASSERT_EQ(evals.size(), 1u);
    EXPECT_EQ(evals[0].label, "main");
    auto [ids, message] = parse(evals[0].script);
    EXPECT_EQ(ids, nlohmann::json::array({3}));
    EXPECT_EQ(message["event"], "corvel:voice-activate");
    EXPECT_EQ(message["payload"], payload);

    ASSERT_TRUE(app.emit_to("assistant", "corvel:voice-activate", payload));
    EXPECT_TRUE(take_evals().empty()) << "another window's event does not reach main";
    ASSERT_TRUE(app.emit_to("main", "corvel:voice-activate", payload));
    EXPECT_EQ(take_evals().size(), 1u);
    ASSERT_TRUE(app.emit("corvel:voice-cancel", nlohmann::json::object()));
    EXPECT_TRUE(take_evals().empty()) << "nobody listens to that event";
}

// Unlisten by eventId leaves only handler 2. Another window's unlisten does not touch main's
// registration, and page_clear drops all of main's registrations.
TEST_F(Events, UnlistenAndANewDocumentEndDelivery) {
    auto first = call("plugin:event|listen", {{"event", "e"}, {"handler", 1}});
    call("plugin:event|listen", {{"event", "e"}, {"handler", 2}});
    auto unlisten = call("plugin:event|unlisten", {{"event", "e"}, {"eventId", first->value}});
    ASSERT_TRUE(unlisten->ok);
    EXPECT_TRUE(app.emit("e", 1));
    auto evals = take_evals();
    ASSERT_EQ(evals.size(), 1u);
    EXPECT_EQ(parse(evals[0].script).first, nlohmann::json::array({2}));

    // Another window cannot remove main's registration by guessing its id.
    call("plugin:event|unlisten", {{"event", "e"}, {"eventId", first->value.get<int>() + 1}}, "mascot");
    EXPECT_TRUE(app.emit("e", 1));
    EXPECT_EQ(take_evals().size(), 1u);

    t.core->events.page_clear("main");
    EXPECT_TRUE(app.emit("e", 1));
    EXPECT_TRUE(take_evals().empty());
}

// The page's emit and emit_to both reach the native listener; emit_to without a payload hands it
// null. The assistant's page listener gets a script from each, with evals[1] going to the
// assistant.
TEST_F(Events, PagesEmitToNativeListenersAndOtherPages) {
    std::vector<nlohmann::json> got;
    auto id = app.listen("corvel:open-settings", [&](const nlohmann::json& p) { got.push_back(p); });
    call("plugin:event|listen", {{"event", "corvel:open-settings"}, {"handler", 9}}, "assistant");
    auto emitted = call("plugin:event|emit", {{"event", "corvel:open-settings"}, {"payload", {{"a", 1}}}});
    ASSERT_TRUE(emitted->ok) << emitted->value;
    auto to = call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "assistant"}}},
                                            {"event", "corvel:open-settings"}});
    ASSERT_TRUE(to->ok) << to->value;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (nlohmann::json{{"a", 1}}));
    EXPECT_TRUE(got[1].is_null());
    auto evals = take_evals();
    ASSERT_EQ(evals.size(), 2u);
    EXPECT_EQ(evals[1].label, "assistant");

    // After unlisten, the native listener gets nothing more.
    app.unlisten(id);
    EXPECT_TRUE(app.emit("corvel:open-settings", 1));
    EXPECT_EQ(got.size(), 2u);
}

// Refused listens: a missing event, an event with a space, an empty event, a non-string event, a
// missing handler, a negative handler, and a string handler. emit_to without a target fails, and a
// native emit with an invalid name returns false.
TEST_F(Events, BadEventCommandsFailWithoutRegistering) {
    const nlohmann::json bad[] = {
        {{"handler", 1}},
        {{"event", "has space"}, {"handler", 1}},
        {{"event", ""}, {"handler", 1}},
        {{"event", 5}, {"handler", 1}},
        {{"event", "ok"}},
        {{"event", "ok"}, {"handler", -1}},
        {{"event", "ok"}, {"handler", "1"}},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.dump());
        auto answer = call("plugin:event|listen", args);
        EXPECT_FALSE(answer->ok);
    }
    EXPECT_TRUE(t.core->events.page_targets("ok", std::nullopt).empty());
    EXPECT_FALSE(call("plugin:event|emit_to", {{"event", "ok"}})->ok);
    EXPECT_FALSE(app.emit("bad name", 1));
}

// The last call-site field is false, marking a call from a frame that is not the top one; it is
// refused and registers nothing.
TEST_F(Events, OnlyTheTopFrameRegistersListeners) {
    auto in_frame = quelt::CallSite{"plugin:event|listen", "main", "main", "http://127.0.0.1:9/x", false};
    auto answer = std::make_shared<Answer>();
    dispatch_page_call(t.core, in_frame, quelt::CommandArgs::from_text(R"({"event":"e","handler":1})"),
                       recording(answer));
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(t.core->events.page_targets("e", std::nullopt).empty());
}

// An emit from another thread succeeds but only queues the delivery; the script appears once
// run_posted runs the posted work.
TEST_F(Events, EmitsFromOtherThreadsWaitForTheMainThread) {
    call("plugin:event|listen", {{"event", "tick"}, {"handler", 1}});
    std::thread([&] { EXPECT_TRUE(app.emit("tick", 1)); }).join();
    EXPECT_TRUE(take_evals().empty());
    t.run_posted();
    EXPECT_EQ(take_evals().size(), 1u);
}

// The allowed names use letters, digits, ':', '/', '_' and '-'. Empty names, spaces, '.',
// non-ASCII letters, quotes and newlines are refused.
TEST(EventNames, AllowedCharacters) {
    for (std::string ok : {"a", "corvel:voice-activate", "x/y_z-1", "ABC:09"})
        EXPECT_TRUE(quelt::detail::valid_event_name(ok)) << ok;
    for (std::string bad : {"", " ", "a b", "a.b", "é", "a\"b", "a\nb"})
        EXPECT_FALSE(quelt::detail::valid_event_name(bad)) << bad;
}

// While the assistant is held, the broadcast and the assistant's own emits are recorded; the one
// sent to the mascot is not. After stop_holding, "later" goes out live to no listener and is not
// held.
TEST_F(Events, EventsSentWhileAPageWaitsToLoadReachItsFirstDocumentsListeners) {
    auto& held = t.core->held_events;
    held.hold("assistant");
    ASSERT_TRUE(app.emit("corvel:voice-activate", {{"source", "tray"}}));
    ASSERT_TRUE(app.emit_to("mascot", "corvel:voice-activate", {{"source", "elsewhere"}}));
    ASSERT_TRUE(app.emit_to("assistant", "corvel:voice-cancel", nlohmann::json::object()));
    ASSERT_TRUE(app.emit_to("assistant", "corvel:voice-activate", {{"source", "cli"}}));
    EXPECT_TRUE(take_evals().empty()) << "nobody listens yet";
    held.stop_holding("assistant");  // the page starts loading: what comes now goes as always
    ASSERT_TRUE(app.emit("corvel:voice-activate", {{"source", "later"}}));

    // Each listener of the first document gets what was held for its event, oldest first, and only that.
    for (int handler : {4, 5}) {
        SCOPED_TRACE(handler);
        auto listened = call("plugin:event|listen",
                             {{"event", "corvel:voice-activate"}, {"handler", handler}}, "assistant");
        ASSERT_TRUE(listened->ok) << listened->value;
        auto evals = take_evals();
        ASSERT_EQ(evals.size(), 2u);
        for (const auto& eval : evals) {
            EXPECT_EQ(eval.label, "assistant");
            EXPECT_EQ(parse(eval.script).first, nlohmann::json::array({handler}));
        }
        EXPECT_EQ(parse(evals[0].script).second["payload"], (nlohmann::json{{"source", "tray"}}));
        EXPECT_EQ(parse(evals[1].script).second["payload"], (nlohmann::json{{"source", "cli"}}));
    }
    call("plugin:event|listen", {{"event", "corvel:voice-activate"}, {"handler", 6}}, "main");
    EXPECT_TRUE(take_evals().empty()) << "held for the assistant alone";

    // After drop, the held voice-cancel is gone too, so a new listener for it gets nothing.
    held.drop("assistant");  // the next document starts without them
    call("plugin:event|listen", {{"event", "corvel:voice-cancel"}, {"handler", 7}}, "assistant");
    EXPECT_TRUE(take_evals().empty());
}

// With kLimit + 3 sent, the oldest three ("0", "1" and "2") are dropped, leaving "3" through the
// last. Once holding stops, record adds nothing.
TEST(HeldEvents, KeepsTheNewestUpToItsLimit) {
    quelt::detail::HeldEvents held;
    EXPECT_FALSE(held.holding_any());
    held.hold("mascot");
    EXPECT_TRUE(held.holding_any());
    const std::size_t sent = quelt::detail::HeldEvents::kLimit + 3;
    for (std::size_t i = 0; i < sent; ++i) held.record("e", std::to_string(i), std::nullopt);
    auto kept = held.held("mascot", "e");
    ASSERT_EQ(kept.size(), quelt::detail::HeldEvents::kLimit);
    EXPECT_EQ(kept.front(), "3");
    EXPECT_EQ(kept.back(), std::to_string(sent - 1));
    held.stop_holding("mascot");
    EXPECT_FALSE(held.holding_any());
    held.record("e", "late", std::nullopt);
    EXPECT_EQ(held.held("mascot", "e").size(), quelt::detail::HeldEvents::kLimit);
}

// What was held stands for what the page missed, not for what it has had since: once an event has reached
// the page's listeners as it was sent, a listener that comes later (or again) is not handed the older ones.
TEST_F(Events, HeldEventsAreNotReplayedAfterANewerOneReachedThePage) {
    // The first listener gets the held "listening"; then "idle" goes out live to it. A later
    // listener of "state" must not be handed the stale "listening", while "other", which never
    // went out live, still is.
    auto& held = t.core->held_events;
    held.hold("assistant");
    ASSERT_TRUE(app.emit_to("assistant", "state", "listening"));
    ASSERT_TRUE(app.emit_to("assistant", "other", "kept"));
    held.stop_holding("assistant");
    auto first = call("plugin:event|listen", {{"event", "state"}, {"handler", 1}}, "assistant");
    ASSERT_TRUE(first->ok);
    ASSERT_EQ(take_evals().size(), 1u);
    ASSERT_TRUE(app.emit_to("assistant", "state", "idle"));
    auto live = take_evals();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(parse(live[0].script).second["payload"], "idle");

    ASSERT_TRUE(
        call("plugin:event|unlisten", {{"event", "state"}, {"eventId", first->value}}, "assistant")->ok);
    ASSERT_TRUE(call("plugin:event|listen", {{"event", "state"}, {"handler", 2}}, "assistant")->ok);
    EXPECT_TRUE(take_evals().empty()) << "the stale \"listening\" came after \"idle\"";
    // Another event's held ones are still the page's.
    ASSERT_TRUE(call("plugin:event|listen", {{"event", "other"}, {"handler", 3}}, "assistant")->ok);
    auto other = take_evals();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(parse(other[0].script).second["payload"], "kept");
}
