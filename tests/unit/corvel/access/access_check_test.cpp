/*
 * Tests the per-call access check. classify_call_origin sorts a page address into an app page or a
 * remote page. matching_rules picks the table rules that fit a command, window, web view and
 * origin. check_page_call combines these under a caller-supplied mutex and returns a CheckOutcome
 * holding the allowed flag, the fitting rules and the refusal text. The fixture builds a fresh
 * AccessRecord and mutex for each test, so changes to app_manifest_present or denied stay inside
 * one test. GuardedAccess is built from a record and offers admit, which returns an expected-style
 * result, and check, which eight threads call at once below.
 */
#include "access/access_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "access/document_access.hpp"

namespace corvel {
namespace {

// Any address on the quelt scheme is classified as the app page, whatever its host.
constexpr const char* app_page = "quelt://localhost/index.html";
constexpr const char* backend = "http://127.0.0.1:4123/";

class AccessCheck : public ::testing::Test {
protected:
    AccessRecord record = build_access_record();
    std::mutex lock;

    // Passes the window label as both the window and the web view label; the request fields go in
    // the order name, window, web view, address.
    CheckOutcome call(std::string_view name, std::string_view window, std::string_view address = backend) {
        return check_page_call(record, lock, {name, window, window, address});
    }
};

// The scheme is matched without regard to case, any host under it counts, and so does a hostless
// form. A string that does not parse still becomes a remote page, only with no url. Plain http on
// localhost is a remote page, not the app page.
TEST_F(AccessCheck, OriginClassification) {
    EXPECT_EQ(classify_call_origin("quelt://localhost/index.html").kind, CallOriginKind::app_page);
    EXPECT_EQ(classify_call_origin("QUELT://LOCALHOST/x").kind, CallOriginKind::app_page);
    EXPECT_EQ(classify_call_origin("quelt://other/").kind, CallOriginKind::app_page);  // our scheme alone
    EXPECT_EQ(classify_call_origin("quelt:index.html").kind, CallOriginKind::app_page);
    // A remote origin keeps the parsed url and also the original address string, fragment
    // included.
    CallOrigin remote = classify_call_origin("http://127.0.0.1:4123/#/mascot");
    EXPECT_EQ(remote.kind, CallOriginKind::remote_page);
    ASSERT_TRUE(remote.url);
    EXPECT_EQ(remote.url->hostname(), "127.0.0.1");
    EXPECT_EQ(remote.address, "http://127.0.0.1:4123/#/mascot");
    CallOrigin junk = classify_call_origin("::::");
    EXPECT_EQ(junk.kind, CallOriginKind::remote_page);
    EXPECT_FALSE(junk.url);
    EXPECT_EQ(classify_call_origin("http://localhost/").kind, CallOriginKind::remote_page);
}

// Each refused case must also carry the exact refusal text "Command <name> not allowed by ACL".
TEST_F(AccessCheck, ListedCases) {
    struct Case {
        const char* name;
        const char* window;
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:dialog|open", "assistant", backend, false},
        {"plugin:dialog|open", "main", backend, true},
        {"plugin:event|listen", "mascot", backend, true},
        {"plugin:menu|popup", "mascot", backend, true},
        {"plugin:menu|append", "mascot", backend, false},
        {"plugin:shell|open", "main", backend, true},
        {"plugin:shell|execute", "main", backend, false},
        {"plugin:global-shortcut|register", "main", app_page, false},
        {"plugin:app|app_hide", "main", backend, false},
        {"plugin:app|version", "main", "http://localhost:9/", true},
        {"plugin:app|version", "main", "https://127.0.0.1:4123/", false},
        {"plugin:app|version", "main", "http://[::1]:4123/", false},
        {"plugin:app|version", "assistant", backend, false},
        {"voice_quit", "main", app_page, true},
        {"voice_set_mascot_hit_rects", "assistant", backend, false},
        {"voice_set_mascot_hit_rects", "mascot", backend, true},
        {"voice_set_cancel_shortcut", "mascot", backend, false},
        {"voice_set_cancel_shortcut", "main", backend, false},
        {"voice_set_cancel_shortcut", "assistant", backend, true},
        {"voice_main_shown", "main", app_page, false},
        {"voice_main_shown", "main", backend, false},
        {"voice_main_shown", "mascot", backend, true},
        {"voice_set_tray", "assistant", backend, false},
        {"voice_set_keep_alive", "mascot", backend, false},
        {"plugin:window|show", "main", backend, false},
        {"plugin:window|start_dragging", "main", backend, false},
        {"plugin:window|start_dragging", "assistant", "http://127.0.0.1:1/other/path?x#y", true},
        {"plugin:window|internal_toggle_maximize", "main", backend, true},
        {"plugin:window|internal_toggle_maximize", "mascot", backend, true},
        {"plugin:webview|get_all_webviews", "assistant", backend, false},
        {"plugin:window|close", "assistant", backend, false},
        {"plugin:window|set_ignore_cursor_events", "mascot", backend, false},
    };
    for (const Case& c : cases) {
        CheckOutcome outcome = call(c.name, c.window, c.address);
        EXPECT_EQ(outcome.allowed, c.allowed) << c.name << " from " << c.window << " at " << c.address;
        // Refusal text is checked only on refused cases; allowed outcomes are not checked for an
        // empty refusal here.
        if (!c.allowed) {
            EXPECT_EQ(outcome.refusal, std::string("Command ") + c.name + " not allowed by ACL");
        }
    }
}

// For every key and each of the three known windows, a call from the app page must be answered the
// same as one from the backend address. This holds because every grant expands into an app-page
// rule next to its loopback URL rules.
TEST_F(AccessCheck, LoadingPageAnswersLikeTheBackendPage) {
    for (const auto& [key, rules] : record.allowed) {
        for (const char* window : {"main", "assistant", "mascot"})
            EXPECT_EQ(call(key, window, app_page).allowed, call(key, window, backend).allowed)
                << key << window;
    }
}

// outcome.rules holds pointers into record.allowed in stored order. A mascot call from localhost
// fits only index 5 of is_visible, which is the overlay grant's localhost rule. A main call from
// the app page fits only index 0.
TEST_F(AccessCheck, FittingRulesInStoredOrder) {
    CheckOutcome outcome = call("plugin:window|is_visible", "mascot", "http://localhost:5/");
    ASSERT_TRUE(outcome.allowed);
    ASSERT_EQ(outcome.rules.size(), 1u);
    // Comparing addresses proves that the outcome points at the stored rule itself.
    EXPECT_EQ(outcome.rules[0], &record.allowed.at("plugin:window|is_visible")[5]);
    auto rules = matching_rules(record.allowed, "plugin:window|is_visible", "main", "main",
                                classify_call_origin(app_page));
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0], &record.allowed.at("plugin:window|is_visible")[0]);
    // An unknown command name gives an empty rule list rather than a failure.
    EXPECT_TRUE(
        matching_rules(record.allowed, "nope", "main", "main", classify_call_origin(app_page)).empty());
}

TEST_F(AccessCheck, WebviewLabelAloneDoesNotGrantWhenNoWebviewPatterns) {
    // Every rule here names windows only, so a web view called "main" inside a window called "stranger" gets
    // nothing.
    EXPECT_FALSE(check_page_call(record, lock, {"plugin:app|version", "stranger", "main", backend}).allowed);
    // The window label decides here: window "main" with web view "stranger" passes, the reverse
    // does not.
    EXPECT_TRUE(check_page_call(record, lock, {"plugin:app|version", "main", "stranger", backend}).allowed);
}

// The channel fetch command is allowed for any window and any address, even a remote https page.
// Only the exact name gets this treatment, since "fetch2" is refused.
TEST_F(AccessCheck, ChannelFetchIsNeverRefused) {
    EXPECT_EQ(quelt::channel_fetch_command, "plugin:__quelt_channel__|fetch");
    for (const char* window : {"main", "stranger"})
        for (const char* address : {app_page, backend, "https://evil.example/"})
            EXPECT_TRUE(call(quelt::channel_fetch_command, window, address).allowed) << window << address;
    EXPECT_FALSE(call("plugin:__quelt_channel__|fetch2", "main").allowed);
}

// Names must start with "plugin:" in exactly that case. Text up to the first bar is the plugin,
// text up to the next bar is the command, and anything after is dropped. With no bar the command
// is empty. Any other name is not a component, and its whole text is the command.
TEST_F(AccessCheck, SplitNames) {
    auto s = split_command_name("plugin:window|hide");
    EXPECT_TRUE(s.component);
    EXPECT_EQ(s.plugin, "window");
    EXPECT_EQ(s.command, "hide");
    s = split_command_name("plugin:a|b|c");
    EXPECT_EQ(s.plugin, "a");
    EXPECT_EQ(s.command, "b");
    s = split_command_name("plugin:nobar");
    EXPECT_TRUE(s.component);
    EXPECT_EQ(s.plugin, "nobar");
    EXPECT_EQ(s.command, "");
    s = split_command_name("voice_quit");
    EXPECT_FALSE(s.component);
    EXPECT_EQ(s.command, "voice_quit");
    EXPECT_FALSE(split_command_name("Plugin:window|hide").component);
}

// With no app manifest, any non-component command from the app page is allowed with no rules, even
// from an unknown window. Remote pages and plugin commands still go through the table.
TEST_F(AccessCheck, WithoutAppManifestAppCommandsFromTheAppPageSkipTheTable) {
    record.app_manifest_present = false;
    CheckOutcome own = call("voice_anything", "stranger", app_page);
    EXPECT_TRUE(own.allowed);
    EXPECT_TRUE(own.rules.empty());
    EXPECT_FALSE(call("voice_anything", "main", backend).allowed);        // remote pages stay bound
    EXPECT_FALSE(call("plugin:window|close", "main", app_page).allowed);  // component commands stay bound
}

// The deny list for voice_quit is a copy of its own grant rules, so every fitting grant is matched
// by a deny and the call is refused. voice_platform stays allowed, showing the deny applies only
// to its own key.
TEST_F(AccessCheck, DenyRulesRefuseBeforeGrants) {
    std::vector<AccessRule> copy;
    for (const AccessRule& r : record.allowed.at("voice_quit")) copy.push_back(r);
    record.denied.emplace("voice_quit", std::move(copy));
    EXPECT_EQ(call("voice_quit", "main").refusal, "Command voice_quit not allowed by ACL");
    EXPECT_TRUE(call("voice_platform", "main").allowed);
}

// check_page_call takes the passed mutex itself and releases it before returning. A successful
// try_lock proves the release, and holding the lock keeps a second checker waiting.
TEST_F(AccessCheck, LockIsFreeAfterTheCheckAndWaitsForAHolder) {
    call("voice_quit", "main");
    ASSERT_TRUE(lock.try_lock());  // released after the lookup
    std::atomic<bool> done{false};
    std::thread checker([&] {
        call("voice_quit", "main");
        done = true;
    });
    // The checker cannot finish while the lock is held; nothing here depends on timing beyond that.
    EXPECT_FALSE(done.load());
    // Unlocking lets the blocked checker finish its lookup; join then guarantees that done is set.
    lock.unlock();
    checker.join();
    EXPECT_TRUE(done.load());
}

// admit converts to true when allowed. On refusal, error().message carries the ACL text. Labels
// compare case-sensitively, so "Main" is refused.
TEST_F(AccessCheck, GuardedAccessSeam) {
    GuardedAccess guarded(build_access_record());
    EXPECT_TRUE(guarded.admit({"voice_quit", "main", "main", backend}));
    auto refused = guarded.admit({"voice_quit", "Main", "Main", backend});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Command voice_quit not allowed by ACL");
    EXPECT_EQ(quelt::command_not_found_text("hide"), "Command hide not found");
    EXPECT_EQ(quelt::plugin_not_found_text("window"), "plugin window not found");
}

// Eight threads times 500 checks gives 4000. Every mascot show check must pass, so no concurrent
// check may come back refused.
TEST_F(AccessCheck, ManyThreadsCheckAtOnce) {
    GuardedAccess guarded(build_access_record());
    std::vector<std::thread> threads;
    std::atomic<int> allowed{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (guarded.check({"plugin:window|show", "mascot", "mascot", backend}).allowed) ++allowed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(allowed.load(), 4000);
}

}  // namespace
}  // namespace corvel
