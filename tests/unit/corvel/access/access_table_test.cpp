#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "access/access_record.hpp"

namespace corvel {
namespace {

// Turns patterns back into their text for comparison with plain strings.
std::vector<std::string> labels(const std::vector<quelt::LabelPattern>& patterns) {
    std::vector<std::string> out;
    for (const auto& p : patterns) out.push_back(p.text());
    return out;
}

class AccessTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { record_ = new AccessRecord(build_access_record()); }
    static void TearDownTestSuite() { delete record_; }
    static const AccessTable& table() { return record_->allowed; }
    static AccessRecord* record_;
};
AccessRecord* AccessTableTest::record_ = nullptr;

TEST_F(AccessTableTest, KeysAndRules) {
    // 93 keys with three rules and 39 with six give 279 + 234 = 513 rules.
    EXPECT_EQ(table().size(), 132u);
    std::size_t rules = 0;
    for (const auto& [key, list] : table()) {
        EXPECT_FALSE(list.empty()) << key;
        rules += list.size();
    }
    EXPECT_EQ(rules, 513u);
    EXPECT_EQ(table().begin()->first, "plugin:app|bundle_type");
    EXPECT_EQ(table().rbegin()->first, "voice_show_assistant");
}

// Skipping 84 keys leaves the last 48 of the 132. The first 84 hold 270 rules, so the rest hold
// 513 - 270 = 243.
TEST_F(AccessTableTest, TheLastFortyEightKeys) {
    auto it = table().begin();
    std::advance(it, 84);
    EXPECT_EQ(it->first, "plugin:webview|get_all_webviews");
    std::size_t first_rules = 0;
    for (auto j = table().begin(); j != it; ++j) first_rules += j->second.size();
    EXPECT_EQ(first_rules, 270u);

    std::size_t keys = 0, rules = 0, app = 0, ip = 0, name = 0;
    std::map<std::string, int> window_patterns;
    for (; it != table().end(); ++it, ++keys) {
        for (const AccessRule& rule : it->second) {
            ++rules;
            // Only app-page rules lack a url_pattern, so the pattern is dereferenced only in the
            // remote branches.
            if (rule.origin.kind == RuleOriginKind::app_page)
                ++app;
            else if (rule.origin.url_pattern->text() == "http://127.0.0.1:*")
                ++ip;
            else if (rule.origin.url_pattern->text() == "http://localhost:*")
                ++name;
            for (const auto& p : rule.window_patterns) ++window_patterns[p.text()];
        }
    }
    EXPECT_EQ(keys, 48u);
    EXPECT_EQ(rules, 243u);
    // 243 rules split evenly into 81 of each origin kind, matching the three-rules-per-grant
    // expansion.
    EXPECT_EQ(app, 81u);
    EXPECT_EQ(ip, 81u);
    EXPECT_EQ(name, 81u);
    // Each window name appears in exactly 120 of these rules.
    const std::map<std::string, int> expected{{"assistant", 120}, {"main", 120}, {"mascot", 120}};
    EXPECT_EQ(window_patterns, expected);
}

// is_visible holds a main grant and an overlay grant. Indexes 0 to 2 name main, 3 to 5 name
// assistant and mascot, and i % 3 picks the origin kind within each triple.
TEST_F(AccessTableTest, GrantsExpandToThreeRulesMainFirst) {
    const auto& rules = table().at("plugin:window|is_visible");
    ASSERT_EQ(rules.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const AccessRule& rule = rules[i];
        const std::vector<std::string> windows =
            i < 3 ? std::vector<std::string>{"main"} : std::vector<std::string>{"assistant", "mascot"};
        EXPECT_EQ(labels(rule.window_patterns), windows);
        EXPECT_TRUE(rule.webview_patterns.empty());
        EXPECT_FALSE(rule.scope_ref);
        switch (i % 3) {
            case 0:
                EXPECT_EQ(rule.origin.kind, RuleOriginKind::app_page);
                EXPECT_FALSE(rule.origin.url_pattern);
                break;
            case 1:
                ASSERT_EQ(rule.origin.kind, RuleOriginKind::remote_url);
                EXPECT_EQ(rule.origin.url_pattern->text(), "http://127.0.0.1:*");
                break;
            case 2:
                ASSERT_EQ(rule.origin.kind, RuleOriginKind::remote_url);
                EXPECT_EQ(rule.origin.url_pattern->text(), "http://localhost:*");
                break;
        }
    }
    EXPECT_EQ(labels(table().at("voice_set_cancel_shortcut")[0].window_patterns),
              std::vector<std::string>{"assistant"});
    // Index 2 is the localhost rule, which still names mascot only.
    EXPECT_EQ(labels(table().at("voice_set_mascot_hit_rects")[2].window_patterns),
              std::vector<std::string>{"mascot"});
    EXPECT_EQ(table().at("voice_main_shown").size(), 3u);
    EXPECT_EQ(labels(table().at("voice_main_shown")[1].window_patterns),
              (std::vector<std::string>{"assistant", "mascot"}));
}

TEST_F(AccessTableTest, RuleCountsByGrantPairing) {
    std::map<std::size_t, int> keys_by_rule_count;
    // Tallies how many keys have each rule count.
    for (const auto& [key, rules] : table()) ++keys_by_rule_count[rules.size()];
    // 85 main alone + 6 overlay alone + 1 + 1 keys of three rules; 39 main-and-overlay keys of six.
    const std::map<std::size_t, int> expected{{3, 93}, {6, 39}};
    EXPECT_EQ(keys_by_rule_count, expected);
}

TEST_F(AccessTableTest, UrlPatternsMatchTheLoopbackHostsOnly) {
    const auto& rule = table().at("plugin:app|version")[1];
    const quelt::UrlPattern& ip = *rule.origin.url_pattern;
    EXPECT_EQ(ip.component(quelt::UrlComponent::protocol), "http");
    EXPECT_EQ(ip.component(quelt::UrlComponent::hostname), "127.0.0.1");
    EXPECT_EQ(ip.component(quelt::UrlComponent::port), "*");
    EXPECT_EQ(ip.component(quelt::UrlComponent::pathname), "*");
    EXPECT_EQ(ip.component(quelt::UrlComponent::search), "*");
    EXPECT_EQ(ip.component(quelt::UrlComponent::hash), "*");
    EXPECT_TRUE(ip.test("http://127.0.0.1:5173/#/mascot"));
    EXPECT_TRUE(ip.test("http://127.0.0.1/"));
    EXPECT_FALSE(ip.test("https://127.0.0.1:5173/"));
    EXPECT_FALSE(ip.test("http://localhost:5173/"));
    EXPECT_FALSE(ip.test("http://[::1]:5173/"));
    EXPECT_FALSE(ip.test("http://127.0.0.1.example.com/"));
}

TEST_F(AccessTableTest, RecordAroundTheTable) {
    const AccessRecord& r = *record_;
    // The record loads 16 manifests, while the deny table and both scope maps start empty.
    EXPECT_EQ(r.manifests.size(), 16u);
    EXPECT_TRUE(r.denied.empty());
    EXPECT_TRUE(r.command_scopes.empty());
    EXPECT_TRUE(r.global_scopes.empty());
    EXPECT_TRUE(r.command_scope_cache.empty());
    // The global scope cache exists, locks without failure and holds no value yet.
    ASSERT_TRUE(r.global_scope_cache);
    auto guard = r.global_scope_cache->lock();
    EXPECT_FALSE(guard.failed());
    EXPECT_FALSE(guard->has_value());
    EXPECT_TRUE(r.app_manifest_present);
}

TEST_F(AccessTableTest, RecordMovesWhole) {
    AccessRecord moved = build_access_record();
    const AccessRule* first = &moved.allowed.begin()->second.front();
    AccessRecord target = std::move(moved);
    EXPECT_EQ(&target.allowed.begin()->second.front(), first);  // rules keep their addresses
    EXPECT_EQ(target.allowed.size(), 132u);
}

}  // namespace
}  // namespace corvel
