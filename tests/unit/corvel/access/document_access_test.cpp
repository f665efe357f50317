/*
 * Checks per-document access in two ways. One table test checks how origin strings sort into
 * origin classes. Other tests check that the answers from a DocumentAccessCache document match
 * check_page_call, the full per-call check, for every name, label and origin combination. The
 * fixture builds the access record once per test and shares one mutex between the cache and the
 * full check. A test may add rules to the record before calling expect_agreement, so each
 * comparison sees the current table. build_name_verdicts is also probed directly for one label and
 * class.
 */
#include "access/document_access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel {
namespace {

TEST(DocumentOriginClass, Table) {
    const std::pair<const char*, OriginClass> cases[] = {
        {"quelt://localhost", OriginClass::app_page},
        {"quelt://localhost/index.html", OriginClass::app_page},
        {"http://127.0.0.1:4123", OriginClass::loopback_address},
        {"http://127.0.0.1", OriginClass::loopback_address},
        {"http://localhost:9", OriginClass::loopback_name},
        {"https://127.0.0.1:4123", OriginClass::other},
        {"http://127.0.0.2:4123", OriginClass::other},
        {"http://[::1]:4123", OriginClass::other},
        {"null", OriginClass::other},
        {"", OriginClass::other},
    };
    for (const auto& [address, origin_class] : cases)
        EXPECT_EQ(classify_document_origin(address).origin_class, origin_class) << address;
}

// Whatever the table holds, a document's check answers exactly as the full check of each call does.
class DocumentAccessAgrees : public ::testing::Test {
protected:
    AccessRecord record = build_access_record();
    std::mutex lock;

    // The name list joins every allowed and denied name with extras, such as an upper-case variant
    // and the empty string, so names missing from the table are compared too.
    void expect_agreement() {
        std::vector<std::string> names;
        for (const auto& [name, rules] : record.allowed) names.push_back(name);
        for (const auto& [name, rules] : record.denied) names.push_back(name);
        for (const char* extra : {"voice_nope", "plugin:nope|x", "plugin:window", "", "VOICE_PLATFORM",
                                  "plugin:__quelt_channel__|fetch"})
            names.emplace_back(extra);
        // Ports 4123 and 8080 appear on both loopback forms, so port-dependent patterns such as
        // the 8080 rule match in some cases and not in others.
        const char* origins[] = {"quelt://localhost",      "http://127.0.0.1:4123", "http://127.0.0.1:8080",
                                 "http://127.0.0.1",       "http://localhost:4123", "http://localhost:8080",
                                 "https://127.0.0.1:4123", "http://127.0.0.2:4123", "null"};
        // The cache is built here, after any record change made by the caller, so its precomputed
        // answers reflect the current table.
        DocumentAccessCache cache(record, lock);
        for (const char* label : {"main", "mascot", "assistant", "elsewhere"}) {
            for (const char* origin : origins) {
                auto document = cache.document(label, label, origin);
                for (const auto& name : names) {
                    bool full = check_page_call(record, lock, {name, label, label, origin}).allowed;
                    // allows and admit are both compared against the same full verdict, so a
                    // document must admit exactly the names it allows.
                    EXPECT_EQ(document->allows(name), full) << label << " " << origin << " " << name;
                    EXPECT_EQ(document->admit(name).has_value(), full);
                }
            }
        }
    }
};

TEST_F(DocumentAccessAgrees, WithTheGrantedTable) { expect_agreement(); }

// Patterns that depend on the port, a denial for one class, and an application manifest that binds
// application commands: the per-document test and the precomputed answers still agree.
TEST_F(DocumentAccessAgrees, WithPortPatternsDenialsAndAManifest) {
    // Builds a remote-URL rule with one URL pattern and one label pattern. Both compile results
    // are dereferenced unchecked, so the patterns given must compile.
    auto rule = [](const char* pattern, const char* label) {
        AccessRule r;
        r.origin.kind = RuleOriginKind::remote_url;
        r.origin.url_pattern =
            std::make_shared<const quelt::UrlPattern>(*quelt::UrlPattern::compile(pattern));
        r.window_patterns.push_back(*quelt::LabelPattern::compile(label));
        return r;
    };
    record.allowed["only_on_8080"].push_back(rule("http://127.0.0.1:8080", "main"));
    record.allowed["on_any_http"].push_back(rule("http://*:*", "m*"));
    record.denied["plugin:app|version"].push_back(rule("http://localhost:*", "main"));
    record.denied["voice_platform"].push_back(rule("http://127.0.0.1:4123", "*"));
    expect_agreement();
    // Setting the manifest flag and running again compares against a cache rebuilt inside
    // expect_agreement with the flag on.
    record.app_manifest_present = true;
    expect_agreement();
}

TEST(DocumentAccess, VerdictsAreWorkedOutOncePerWindowAndClass) {
    AccessRecord record = build_access_record();
    std::mutex lock;
    // Verdicts for one label pair and the loopback_address class form a per-name map plus one flag
    // for app commands that have no named entry.
    auto verdicts = build_name_verdicts(record, "mascot", "mascot", OriginClass::loopback_address);
    EXPECT_EQ(verdicts.by_name.at("plugin:window|is_visible"), NameVerdict::allowed);
    EXPECT_EQ(verdicts.by_name.at("plugin:menu|append"), NameVerdict::refused);
    EXPECT_FALSE(verdicts.unnamed_app_commands_allowed);
    DocumentAccessCache cache(record, lock);
    // Ports 1 and 2 both classify as loopback_address, so the second document must answer like the
    // first.
    auto first = cache.document("mascot", "mascot", "http://127.0.0.1:1");
    auto second = cache.document("mascot", "mascot", "http://127.0.0.1:2");
    EXPECT_TRUE(first->allows("plugin:window|is_visible"));
    auto refused = first->admit("plugin:menu|append");
    ASSERT_FALSE(refused);
    // A refusal carries this exact message, naming the command.
    EXPECT_EQ(refused.error().message, "Command plugin:menu|append not allowed by ACL");
    EXPECT_TRUE(second->allows("plugin:window|is_visible"));
}

}  // namespace
}  // namespace corvel
