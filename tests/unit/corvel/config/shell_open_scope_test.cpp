/*
 * Tests the built-in URL open scope: a regular expression made from the web domain and the maps
 * host, compiled by compile_url_open_scope and matched by url_open_admits against whole URLs. Both
 * hosts come from compile definitions, so the cases are written around them. The tables list which
 * HTTPS forms pass: the domain, its single-label subdomains, and narrow maps search and directions
 * query shapes. Further tests check the pattern's anchoring and dot escaping, the refusal text
 * from check_url_open, the error for a pattern that fails to compile, and that the plugin settings
 * carry the same pattern.
 */
#include "config/shell_open_scope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_configuration.hpp"
#include "quelt/url_open_scope.hpp"

namespace {

using quelt::UrlOpenScope;

const std::string kDomain = CORVEL_TEST_WEB_DOMAIN;
const std::string kMaps = CORVEL_TEST_MAPS_HOST;

// Builds count coordinate pairs joined by the encoded bar %7C; pairs(3) gives
// "40.4168,-3.7038%7C41.1,-3.1%7C42.1,-3.2". From i = 10 on, the latitude has three integer
// digits, as in "410.1,-3.10".
std::string pairs(int count) {
    std::string text = "40.4168,-3.7038";
    for (int i = 1; i < count; ++i) text += "%7C4" + std::to_string(i) + ".1,-3." + std::to_string(i);
    return text;
}

// A compile failure is reported through the EXPECT before value() is taken.
UrlOpenScope built_in() {
    auto scope = quelt::compile_url_open_scope(corvel::built_in_shell_open_scope_pattern());
    EXPECT_TRUE(scope.has_value()) << scope.error().message;
    return std::move(scope).value();
}

// A URL and whether the scope must admit it.
struct Case {
    std::string url;
    bool admitted;
};

// EXPECT rather than ASSERT, so every wrong case is listed with its URL.
void expect_cases(const UrlOpenScope& scope, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(quelt::url_open_admits(scope, c.url), c.admitted) << c.url;
    }
}

TEST(UrlOpenScope, WebDomainAddresses) {
    // The cases show matching is case-sensitive. Explicit ports, userinfo, and a query or fragment
    // placed straight after the host are all refused. Only one lower-case subdomain label is
    // allowed. A leading space is refused, yet a trailing space after the path is admitted.
    expect_cases(built_in(), {
                                 {"https://" + kDomain, true},
                                 {"https://" + kDomain + "/", true},
                                 {"https://" + kDomain + "/en/changelog", true},
                                 {"https://" + kDomain + "/changelog", true},
                                 {"https://" + kDomain + "/?q=1#top", true},
                                 {"https://docs." + kDomain, true},
                                 {"https://my-app2." + kDomain + "/x?y=1", true},
                                 {"https://0." + kDomain + "/", true},
                                 {"http://" + kDomain, false},
                                 {"http://" + kDomain + "/changelog", false},
                                 {"HTTPS://" + kDomain, false},
                                 {"https://a.b." + kDomain, false},
                                 {"https://Docs." + kDomain, false},
                                 {"https://DOCS." + kDomain + "/", false},
                                 {"https://" + kDomain + ":443/", false},
                                 {"https://" + kDomain + ":8080", false},
                                 {"https://" + kDomain + "?x=1", false},
                                 {"https://" + kDomain + "#top", false},
                                 {"https://" + kDomain + "x", false},
                                 {"https://" + kDomain + ".evil.test/", false},
                                 {"https://evil" + kDomain, false},
                                 {"https://user@" + kDomain + "/", false},
                                 {" https://" + kDomain, false},
                                 {"https://" + kDomain + "/ ", true},
                                 {"", false},
                             });
}

TEST(UrlOpenScope, MapsSearchAddresses) {
    // Only one query value is admitted: latitude and longitude, each with an optional minus sign,
    // one to three integer digits and up to six decimals. A decimal point must be followed by at
    // least one digit.
    const std::string search = "https://" + kMaps + "/maps/search/?api=1&query=";
    expect_cases(
        built_in(),
        {
            {search + "40.4168,-3.7038", true},
            {search + "40,-3", true},
            {search + "-90.123456,180.654321", true},
            {search + "40.1234567,-3.7038", false},  // seven decimals
            {search + "1040.4168,-3.7038", false},   // four integer digits
            {search + "+40.4168,-3.7038", false},
            {search + "40.4168, -3.7038", false},
            {search + "40.4168,-3.7038&zoom=3", false},
            {search + "40.,-3.7038", false},
            {search + "40.4168", false},
            {"http://" + kMaps + "/maps/search/?api=1&query=40.4168,-3.7038", false},
            {"https://" + kMaps + "/maps/search?api=1&query=40.4168,-3.7038", false},
            {"https://" + kMaps + "/maps/search/Xapi=1&query=40.4168,-3.7038", false},  // "?" is literal
            {"https://" + kMaps + "/maps/place/somewhere", false},
            {"https://sub." + kMaps + "/maps/search/?api=1&query=40.4168,-3.7038", false},
        });
}

TEST(UrlOpenScope, MapsDirectionsAddresses) {
    // Directions need api=1, an optional origin, the destination and travelmode=driving, in that
    // fixed order. Optional waypoints may follow.
    const std::string dir = "https://" + kMaps + "/maps/dir/?api=1";
    const std::string dest = "&destination=40.4168,-3.7038";
    const std::string mode = "&travelmode=driving";
    // pairs(9) is admitted and pairs(10) is not, and the encoded bar must be written upper-case as
    // %7C.
    expect_cases(
        built_in(),
        {
            {dir + dest + mode, true},
            {dir + "&origin=41.3874,2.1686" + dest + mode, true},
            {dir + dest + mode + "&waypoints=" + pairs(1), true},
            {dir + "&origin=41.3874,2.1686" + dest + mode + "&waypoints=" + pairs(9), true},
            {dir + dest + mode + "&waypoints=" + pairs(10), false},
            {dir + dest + mode + "&waypoints=40.1,-3.1%7c41.1,-3.2", false},  // lower-case encoded bar
            {dir + dest + "&travelmode=walking", false},
            {dir + dest, false},
            {dir + dest + "&origin=41.3874,2.1686" + mode, false},  // origin after destination
            {dir + mode + dest, false},
            {dir + dest + mode + "&waypoints=", false},
            {dir + "&origin=41.3874" + dest + mode, false},
        });
}

TEST(UrlOpenScope, PatternIsAnchoredWithHostDotsEscaped) {
    // Any hosts can be passed in; made-up ones here show how their dots appear in the pattern.
    const std::string pattern = corvel::shell_open_scope_pattern("corvel.example", "maps.example.com");
    EXPECT_TRUE(pattern.starts_with("^("));
    EXPECT_TRUE(pattern.ends_with(")$"));
    EXPECT_NE(pattern.find(R"(corvel\.example)"), std::string::npos);
    EXPECT_NE(pattern.find(R"(https://maps\.example\.com/maps/)"), std::string::npos);

    // An unescaped dot would let any character stand in for it.
    auto scope = quelt::compile_url_open_scope(pattern);
    ASSERT_TRUE(scope.has_value()) << scope.error().message;
    EXPECT_TRUE(quelt::url_open_admits(*scope, "https://corvel.example/"));
    EXPECT_FALSE(quelt::url_open_admits(*scope, "https://corvelXexample/"));
    EXPECT_FALSE(quelt::url_open_admits(*scope, "https://mapsXexample.com/maps/search/?api=1&query=1,2"));
}

TEST(UrlOpenScope, RefusalCarriesTheOpenersValidationText) {
    const UrlOpenScope scope = built_in();
    EXPECT_EQ(scope.pattern, corvel::built_in_shell_open_scope_pattern());
    EXPECT_TRUE(quelt::check_url_open(scope, "https://" + kDomain + "/changelog").has_value());
    const auto refused = quelt::check_url_open(scope, "http://" + kDomain + "/changelog");
    ASSERT_FALSE(refused.has_value());
    // The refusal message ends with the full pattern text.
    EXPECT_EQ(
        refused.error().message,
        "Scoped command argument at position 0 was found, but failed regex validation " + scope.pattern);
}

TEST(UrlOpenScope, BrokenPatternGivesAClearError) {
    // The unclosed bracket and group make this pattern fail to compile.
    const auto scope = quelt::compile_url_open_scope("^(https://[a-z$");
    ASSERT_FALSE(scope.has_value());
    EXPECT_NE(scope.error().message.find("invalid open scope ^(https://[a-z$"), std::string::npos);
    // A default-constructed scope admits nothing, not even a URL the built-in pattern accepts.
    EXPECT_FALSE(quelt::url_open_admits(UrlOpenScope{}, "https://" + kDomain));
}

TEST(UrlOpenScope, IsTheUrlOpenersSetting) {
    // build_plugin_settings is checked directly here, without building the whole configuration.
    const auto plugins = corvel::build_plugin_settings();
    ASSERT_TRUE(plugins.contains("shell"));
    EXPECT_EQ(plugins.at("shell"), (nlohmann::json{{"open", corvel::built_in_shell_open_scope_pattern()}}));
}

}  // namespace
