// One page call from the access seam to its handler, with every way it can fail.
#include <gtest/gtest.h>

#include "test_core.hpp"

using namespace corvel::test;
using quelt::detail::dispatch_page_call;

namespace {

// Both handlers record every call in seen, so a test can tell whether a call reached a handler. A
// handler answers through the responder, refuses with fail, throws, or returns false, which means
// not handled.
struct PageCall : ::testing::Test {
    TestCore t;
    std::vector<quelt::CommandCall> seen;

    void SetUp() override {
        t.core->command_handler = [this](const quelt::CommandCall& call,
                                         quelt::Responder responder) -> quelt::Handled {
            seen.push_back(call);
            if (call.name == "voice_platform") {
                responder.resolve("linux");
                return true;
            }
            if (call.name == "later") {
                // The thread's copy of the responder answers the same call, and the join means the
                // answer is in before the handler returns.
                std::thread([responder] { responder.resolve(7); }).join();
                return true;
            }
            if (call.name == "refused") return quelt::fail("not with these arguments");
            // Thrown errors are not the way to refuse, but the filter at the page's edge still answers them.
            if (call.name == "boom") throw std::runtime_error("it broke");
            if (call.name == "boom_int") throw 5;
            // An unhandled name gets "Command <name> not found" from the routing.
            return false;
        };
        quelt::Component tray;
        tray.name = "tray";
        // The tray handler sees the bare command name, without its prefix; set_title answers with
        // its own arguments.
        tray.commands = [this](const quelt::CommandCall& call, quelt::Responder responder) -> quelt::Handled {
            seen.push_back(call);
            if (call.name == "refuse") return quelt::fail("the tray refuses");
            if (call.name != "set_title") return false;
            responder.resolve(call.args.json());
            return true;
        };
        t.core->components.push_back(tray);
    }

    // The answer is read as soon as dispatch returns, which works because every handler here
    // answers before returning.
    std::shared_ptr<Answer> call(const std::string& command, const std::string& args = "{}",
                                 const std::string& label = "main") {
        auto answer = std::make_shared<Answer>();
        dispatch_page_call(t.core, site(command, label), quelt::CommandArgs::from_text(args),
                           recording(answer));
        return answer;
    }
};

}  // namespace

// A missing app command is named in full, while a missing component command gets its bare name. An
// unknown component, "menu", gets "plugin menu not found", whereas "event" is known to the
// routing. A thrown non-exception value gets "unknown error".
TEST_F(PageCall, OutcomesByName) {
    struct Case {
        std::string command;
        bool ok;
        nlohmann::json value;
    };
    const Case cases[] = {
        {"voice_platform", true, "linux"},
        {"later", true, 7},
        {"voice_nothing", false, "Command voice_nothing not found"},  // the full name
        {"plugin:tray|set_title", true, nlohmann::json::object()},
        {"plugin:tray|get_by_id", false, "Command get_by_id not found"},  // the bare name
        {"plugin:menu|new", false, "plugin menu not found"},
        {"plugin:event|nope", false, "Command nope not found"},
        {"refused", false, "not with these arguments"},
        {"plugin:tray|refuse", false, "the tray refuses"},
        {"boom", false, "it broke"},
        {"boom_int", false, "unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto answer = call(c.command);
        // Every path answers, throws included.
        ASSERT_TRUE(answer->called);
        EXPECT_EQ(answer->ok, c.ok);
        EXPECT_EQ(answer->value, c.value);
    }
}

// The window and webview labels both come from the one label passed to site, and set_title's
// echoed arguments come back unchanged.
TEST_F(PageCall, HandlersSeeTheCallSiteAndArguments) {
    auto answer = call("plugin:tray|set_title", R"({"title":"Corvel","n":[1,2]})", "assistant");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "set_title");
    EXPECT_EQ(seen[0].site.command, "plugin:tray|set_title");
    EXPECT_EQ(seen[0].site.window_label, "assistant");
    EXPECT_EQ(seen[0].site.webview_label, "assistant");
    EXPECT_EQ(seen[0].args.json()["title"], "Corvel");
    EXPECT_EQ(answer->value["n"][1], 2);
}

// Both empty text and "null" reach the handler as an empty object.
TEST_F(PageCall, MissingOrNullArgumentsBecomeAnEmptyObject) {
    for (std::string args : {"", "null"}) {
        seen.clear();
        call("voice_platform", args);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].args.json().is_object());
        EXPECT_TRUE(seen[0].args.json().empty());
    }
}

// Text that does not parse is answered with a string error, and no handler runs.
TEST_F(PageCall, MalformedArgumentsFailTheCallWithoutReachingAHandler) {
    auto answer = call("voice_platform", "{not json");
    ASSERT_TRUE(answer->called);
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->value.is_string());
    EXPECT_TRUE(seen.empty());
}

// The access check makes one checker from the caller's document. The checker gets the full command
// name, prefix and all, and runs before any handler.
TEST_F(PageCall, ARefusalStopsTheCallBeforeAnyHandler) {
    struct Checked {
        std::string window_label, origin, command;
    };
    std::vector<Checked> checked;
    t.core->access_check = [&](const quelt::CallerDocument& d) -> quelt::DocumentAccessCheck {
        // The labels are copied into strings, so the returned checker refers to nothing inside d.
        std::string window(d.window_label), origin(d.origin);
        return [&checked, window, origin](std::string_view command) -> quelt::Result<void> {
            checked.push_back({window, origin, std::string(command)});
            if (command == "voice_platform") return {};
            return quelt::fail("Command " + std::string(command) + " not allowed by ACL");
        };
    };
    auto refused = call("plugin:tray|set_title");
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->value, "Command plugin:tray|set_title not allowed by ACL");
    EXPECT_TRUE(seen.empty());
    auto passed = call("voice_platform");
    EXPECT_TRUE(passed->ok);
    // One check per call; the origin is the one that site() gives the document.
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].origin, "quelt://localhost/index.html");
    EXPECT_EQ(checked[0].window_label, "main");
    EXPECT_EQ(checked[1].command, "voice_platform");
}

// The transport keeps each document's check; a kept one is used as it is, and none is made for the call.
TEST_F(PageCall, AKeptDocumentCheckDecidesWithoutMakingAnother) {
    // made counts how many checkers are built; it must stay at 0, because the kept checker passed
    // to dispatch decides alone.
    int made = 0;
    t.core->access_check = [&made](const quelt::CallerDocument&) -> quelt::DocumentAccessCheck {
        ++made;
        return [](std::string_view) -> quelt::Result<void> { return {}; };
    };
    auto kept = std::make_shared<const quelt::DocumentAccessCheck>(
        [](std::string_view command) -> quelt::Result<void> {
            return quelt::fail("no " + std::string(command));
        });
    auto answer = std::make_shared<Answer>();
    dispatch_page_call(t.core, site("voice_platform", "main"), quelt::CommandArgs(), recording(answer), kept);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "no voice_platform");
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(seen.empty());
}

// The thrown message becomes the refusal, and no handler runs.
TEST_F(PageCall, AThrowingAccessCheckFailsTheCall) {
    t.core->access_check = [](const quelt::CallerDocument&) -> quelt::DocumentAccessCheck {
        return [](std::string_view) -> quelt::Result<void> { throw std::runtime_error("lock poisoned"); };
    };
    auto answer = call("voice_platform");
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "lock poisoned");
    EXPECT_TRUE(seen.empty());
}

// The answer given before the throw stands, and the throw's message does not replace it.
TEST_F(PageCall, AHandlerThatAnswersAndThenThrowsKeepsItsAnswer) {
    t.core->command_handler = [](const quelt::CommandCall&, quelt::Responder responder) -> bool {
        responder.resolve(1);
        throw std::runtime_error("late");
    };
    auto answer = call("x");
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, 1);
}

// Eight threads, each holding a copy, race to resolve or reject. The callback runs once in all,
// and the count is read after the scope ends, so destroying the copies adds no second call.
TEST(Responder, AnswersOnceAcrossCopiesAndThreads) {
    auto count = std::make_shared<std::atomic<int>>(0);
    {
        quelt::Responder responder([count](bool, nlohmann::json) { ++*count; });
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([responder, i] { i % 2 ? responder.resolve(i) : responder.reject(i); });
        for (auto& th : threads) th.join();
        EXPECT_TRUE(responder.answered());
    }
    EXPECT_EQ(count->load(), 1);
}

// A responder destroyed unanswered rejects the call with a fixed text.
TEST(Responder, DroppedWithoutAnAnswerRejects) {
    auto answer = std::make_shared<Answer>();
    { auto responder = recording(answer); }
    ASSERT_TRUE(answer->called);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "command dropped without an answer");
}
