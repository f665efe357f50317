// The URL Pattern suite. Subset, and why the rest does not run:
// - hosts that need IDNA (non-ASCII or "xn--" hostnames), which the URL parser refuses instead of mapping;
// - custom regular expressions that RE2 cannot express: named groups inside them ("(?<x>...)") and the set
//   operations of JavaScript's "v" flag ("--", "&&");
// - one case that relies on JavaScript refusing an empty iteration of an optional group ("*{}**?"), where RE2
//   reports the group as matched with an empty text.
#include <gtest/gtest.h>

#include "quelt/url_pattern.hpp"
#include "wpt_json.hpp"

namespace quelt {
namespace {

using nlohmann::json;

const char* const names[] = {"protocol", "username", "password", "hostname",
                             "port",     "pathname", "search",   "hash"};

UrlPatternInit to_init(const json& j) {
    UrlPatternInit i;
    auto get = [&](const char* k, std::optional<std::string>& f) {
        if (j.contains(k)) f = j[k].get<std::string>();
    };
    get("protocol", i.protocol);
    get("username", i.username);
    get("password", i.password);
    get("hostname", i.hostname);
    get("port", i.port);
    get("pathname", i.pathname);
    get("search", i.search);
    get("hash", i.hash);
    get("baseURL", i.base_url);
    return i;
}

bool out_of_subset(const json& c) {
    std::string text = c["pattern"].dump() + c.value("inputs", json::array()).dump();
    if (text.find("xn--") != std::string::npos) return true;
    if (text.find("(?<") != std::string::npos || text.find("]--") != std::string::npos ||
        text.find("&&[") != std::string::npos)
        return true;
    if (text.find("*{}**?") != std::string::npos) return true;
    auto host_non_ascii = [](const json& j) {
        if (j.is_object() && j.contains("hostname")) {
            for (unsigned char ch : j["hostname"].get<std::string>())
                if (ch >= 0x80) return true;
        }
        if (j.is_string()) {
            std::string s = j.get<std::string>();
            auto start = s.find("//");
            if (start != std::string::npos) {
                auto end = s.find_first_of("/?#", start + 2);
                for (unsigned char ch : s.substr(start + 2, end == std::string::npos ? end : end - start - 2))
                    if (ch >= 0x80) return true;
            }
        }
        return false;
    };
    for (const auto& j : c["pattern"])
        if (host_non_ascii(j)) return true;
    for (const auto& j : c.value("inputs", json::array()))
        if (host_non_ascii(j)) return true;
    return false;
}

TEST(UrlPatternWpt, Suite) {
    json data = read_testdata("wpt/urlpatterntestdata.json");
    int run = 0, skipped = 0;
    for (const auto& c : data) {
        if (out_of_subset(c)) {
            ++skipped;
            continue;
        }
        ++run;
        SCOPED_TRACE(c.dump());
        const json& pat = c["pattern"];
        // The constructor takes (input, baseURL?, options?); anything else is a JavaScript type error.
        UrlPatternOptions options;
        std::optional<std::string> base;
        bool call_error = false;
        for (std::size_t k = 1; k < pat.size(); ++k) {
            if (pat[k].is_string() && k == 1 && pat[0].is_string())
                base = pat[k].get<std::string>();
            else if (pat[k].is_object() && k == pat.size() - 1)
                options.ignore_case = pat[k].value("ignoreCase", false);
            else
                call_error = true;
        }
        if (pat.size() > 1 && pat[0].is_object() && pat[1].is_string()) call_error = true;
        Result<UrlPattern> pattern = fail("not compiled");
        if (!call_error) {
            if (pat.empty())
                pattern = UrlPattern::compile(UrlPatternInit{});
            else if (pat[0].is_string())
                pattern = UrlPattern::compile(pat[0].get<std::string>(), base, options);
            else
                pattern = UrlPattern::compile(to_init(pat[0]), options);
        }
        if (c.contains("expected_obj") && c["expected_obj"] == "error") {
            EXPECT_TRUE(call_error || !pattern);
            continue;
        }
        ASSERT_FALSE(call_error);
        ASSERT_TRUE(pattern) << pattern.error().message;
        for (std::size_t k = 0; k < 8; ++k) {
            const std::string& got = pattern->component(static_cast<UrlComponent>(k));
            if (c.contains("expected_obj") && c["expected_obj"].contains(names[k])) {
                EXPECT_EQ(got, c["expected_obj"][names[k]]) << names[k];
            }
            for (const auto& e : c.value("exactly_empty_components", json::array())) {
                if (e == names[k]) {
                    EXPECT_EQ(got, "") << names[k];
                }
            }
        }
        if (!c.contains("expected_match")) continue;
        const json& inputs = c["inputs"];
        const json& expected = c["expected_match"];
        std::optional<UrlPatternResult> result;
        bool input_error = false;
        if (inputs.empty())
            result = pattern->exec(UrlPatternInit{});
        else if (inputs[0].is_string())
            result = pattern->exec(
                inputs[0].get<std::string>(),
                inputs.size() > 1 ? std::optional<std::string>(inputs[1].get<std::string>()) : std::nullopt);
        else if (inputs.size() > 1)
            input_error = true;  // an init with a base URL beside it is a type error
        else
            result = pattern->exec(to_init(inputs[0]));
        if (expected.is_string()) {
            EXPECT_TRUE(input_error);
            continue;
        }
        ASSERT_FALSE(input_error);
        if (expected.is_null()) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        for (std::size_t k = 0; k < 8; ++k) {
            if (!expected.contains(names[k])) continue;
            const auto& got = result->components[k];
            EXPECT_EQ(got.input, expected[names[k]]["input"]) << names[k];
            json groups = json::object();
            for (const auto& [n, v] : got.groups) groups[n] = v ? json(*v) : json(nullptr);
            EXPECT_EQ(groups, expected[names[k]]["groups"]) << names[k];
        }
    }
    // Guards against the subset rule quietly growing: 351 of the 369 cases run.
    EXPECT_GE(run, 351);
    EXPECT_LE(skipped, 18);
}

}  // namespace
}  // namespace quelt
