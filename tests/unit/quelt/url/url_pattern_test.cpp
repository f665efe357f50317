/*
 * Tests UrlPattern, which compiles a pattern text into one pattern per URL component. test gives a
 * yes or no for a URL, and exec gives each component's named groups. The cases cover the two
 * loopback patterns, named and custom-regex groups, compile errors, dot segments resolved against
 * a base, and case-insensitive matching.
 */
#include "quelt/url_pattern.hpp"

#include <gtest/gtest.h>

namespace quelt {
namespace {

TEST(UrlPattern, TheTwoAccessPatterns) {
    for (const char* text : {"http://127.0.0.1:*", "http://localhost:*"}) {
        auto pattern = UrlPattern::compile(text);
        ASSERT_TRUE(pattern) << pattern.error().message;
        EXPECT_EQ(pattern->text(), text);
        EXPECT_EQ(pattern->component(UrlComponent::protocol), "http");
        // Components that the pattern text does not mention default to "*".
        EXPECT_EQ(pattern->component(UrlComponent::username), "*");
        EXPECT_EQ(pattern->component(UrlComponent::password), "*");
        EXPECT_EQ(pattern->component(UrlComponent::port), "*");
        EXPECT_EQ(pattern->component(UrlComponent::pathname), "*");
        EXPECT_EQ(pattern->component(UrlComponent::search), "*");
        EXPECT_EQ(pattern->component(UrlComponent::hash), "*");
    }
    auto local = UrlPattern::compile("http://localhost:*");
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->test("http://localhost/"));
    EXPECT_TRUE(local->test("http://localhost:1/a/b?c=d#e"));
    // The trailing dot makes a hostname other than "localhost".
    EXPECT_FALSE(local->test("http://localhost.:1/"));
    EXPECT_FALSE(local->test("http://127.0.0.1:1/"));
    EXPECT_FALSE(local->test("https://localhost:1/"));
}

TEST(UrlPattern, GroupsAndWildcards) {
    auto pattern = UrlPattern::compile("https://:sub.example.com/books/:id(\\d+)/*");
    ASSERT_TRUE(pattern) << pattern.error().message;
    auto match = pattern->exec("https://shop.example.com/books/42/chapter/1");
    ASSERT_TRUE(match);
    EXPECT_EQ((*match)[UrlComponent::hostname].groups.at("sub"), "shop");
    EXPECT_EQ((*match)[UrlComponent::pathname].groups.at("id"), "42");
    // The unnamed wildcard group is numbered from 0, and it spans slashes.
    EXPECT_EQ((*match)[UrlComponent::pathname].groups.at("0"), "chapter/1");
    // "x" fails the \d+ group on :id.
    EXPECT_FALSE(pattern->test("https://shop.example.com/books/x/1"));
    // This is true because of the custom regex attached to :id.
    EXPECT_TRUE(pattern->has_regexp_groups());
}

TEST(UrlPattern, BadPatternsGiveAClearError) {
    // The cases are an unbalanced group, a colon with no name, a lookahead, an unclosed brace, and
    // a relative text with no base.
    for (const char* text : {"http://h/(", "http://h/:", "http://h/(?=x)", "http://h/{a", "/relative"}) {
        auto pattern = UrlPattern::compile(text);
        ASSERT_FALSE(pattern) << text;
        EXPECT_FALSE(pattern.error().message.empty());
    }
}

TEST(UrlPattern, DotSegmentsClimbingOverAPathPieceAreAnError) {
    // The fixed piece "../.." after the wildcard eats the whole path when it is canonicalised.
    auto pattern = UrlPattern::compile("/*../..", std::string_view("http://127.0.0.1:1/"));
    ASSERT_FALSE(pattern);
    EXPECT_NE(pattern.error().message.find("invalid pathname"), std::string::npos);
}

TEST(UrlPattern, IgnoreCaseTouchesPathSearchAndHash) {
    // The third argument turns ignore_case on; no base is given.
    auto pattern = UrlPattern::compile("http://h/Foo?Bar#Baz", std::nullopt, UrlPatternOptions{true});
    ASSERT_TRUE(pattern);
    // Only the path, search and hash differ in case here; protocol and host already match.
    EXPECT_TRUE(pattern->test("http://h/foo?bar#baz"));
}

}  // namespace
}  // namespace quelt
