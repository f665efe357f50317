/*
 * Unit tests for three small pure parts: window URL resolution, call keys and the page API script.
 * Each test calls one free function with fixed inputs and compares strings, so none of them needs
 * a window or a running app.
 */
#include <gtest/gtest.h>

#include "quelt/call_key.hpp"
#include "quelt/page_api_script.hpp"
#include "quelt/window_config.hpp"

TEST(WindowUrl, AppPagesLoadFromTheAppScheme) {
    EXPECT_EQ(quelt::resolve_window_url(quelt::AppPage{"index.html"}), "quelt://localhost/index.html");
    // A leading slash is not doubled and an empty page gives the bare root, while an external URL
    // passes through unchanged, fragment included.
    EXPECT_EQ(quelt::resolve_window_url(quelt::AppPage{"/index.html"}), "quelt://localhost/index.html");
    EXPECT_EQ(quelt::resolve_window_url(quelt::AppPage{""}), "quelt://localhost/");
    EXPECT_EQ(quelt::resolve_window_url(quelt::ExternalUrl{"http://127.0.0.1:5/#/mascot"}),
              "http://127.0.0.1:5/#/mascot");
}

// Two keys in a row must differ, and each must be 64 characters drawn only from lowercase hex
// digits.
TEST(CallKey, RandomHexOfFixedLength) {
    auto a = quelt::detail::make_call_key();
    auto b = quelt::detail::make_call_key();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(CallKey, Comparison) {
    using quelt::detail::keys_equal;
    EXPECT_TRUE(keys_equal("abc", "abc"));
    EXPECT_FALSE(keys_equal("abc", "abd"));
    // A prefix of the other key is unequal, so the comparison checks the lengths and not only the
    // shared bytes.
    EXPECT_FALSE(keys_equal("abc", "ab"));
    EXPECT_FALSE(keys_equal("", "a"));
    EXPECT_TRUE(keys_equal("", ""));
}

TEST(PageApiScript, CarriesTheLabelAsAJsonString) {
    auto script = quelt::detail::page_api_script("main");
    EXPECT_NE(script.find("var label = \"main\";"), std::string::npos);
    EXPECT_NE(script.find("__QUELT_INTERNALS__"), std::string::npos);
    // The quote is escaped as it would be in a JSON string, while "</script>" is left as it is.
    auto odd = quelt::detail::page_api_script("a\"b</script>");
    EXPECT_NE(odd.find(R"(var label = "a\"b</script>";)"), std::string::npos);
}
