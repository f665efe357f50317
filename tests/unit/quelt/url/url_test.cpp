/*
 * Tests the URL parser. parse_url turns text into a Url with WHATWG-style accessors, optionally
 * resolving it against a base Url, and is_absolute_url says whether a text parses on its own. The
 * cases cover loopback backend addresses, a custom-scheme app page, canonical forms and rejected
 * input.
 */
#include "quelt/url.hpp"

#include <gtest/gtest.h>

namespace quelt {
namespace {

TEST(Url, LoopbackAddressesOfTheBackend) {
    EXPECT_TRUE(is_absolute_url("http://127.0.0.1:" + std::to_string(4123)));
    EXPECT_TRUE(is_absolute_url("http://127.0.0.1:4123/#/mascot"));
    EXPECT_FALSE(
        is_absolute_url("http://127.0.0.1:"  // a port text that is not a number
                        "12a"));
    // 65536 is one past the largest port number, 65535.
    EXPECT_FALSE(is_absolute_url("http://127.0.0.1:65536"));
    EXPECT_FALSE(is_absolute_url("/relative/path"));
    auto url = parse_url("http://127.0.0.1:4123/#/assistant");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "http://127.0.0.1:4123/#/assistant");
    EXPECT_EQ(url->port_number(), 4123);
    EXPECT_EQ(url->hash(), "#/assistant");
    EXPECT_EQ(url->origin(), "http://127.0.0.1:4123");
}

TEST(Url, AppPageAddress) {
    auto url = parse_url("quelt://localhost/index.html");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "quelt");
    EXPECT_EQ(url->hostname(), "localhost");
    EXPECT_EQ(url->pathname(), "/index.html");
    // quelt is not a special scheme, so its origin is opaque and serialises as "null".
    EXPECT_FALSE(url->is_special());
    EXPECT_EQ(url->origin(), "null");
}

TEST(Url, CanonicalForms) {
    struct Case {
        const char* input;
        const char* href;
    };
    const Case cases[] = {
        {"HTTP://LocalHost:80/a/./b/../c?x y#z w", "http://localhost/a/c?x%20y#z%20w"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        {"https://example.com:443/", "https://example.com/"},
        {"about:blank", "about:blank"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"ws://h/p?'", "ws://h/p?%27"},
    };
    for (const Case& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().message;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
}

TEST(Url, BadInputGivesAClearError) {
    for (const char* input : {"http://[::1", "http://256.0.0.1/", "http://a b/", "http://h:99999/", "",
                              "no scheme", "http://münchen.example/"}) {
        auto url = parse_url(input);
        ASSERT_FALSE(url) << input;
        EXPECT_FALSE(url.error().message.empty()) << input;
    }
}

TEST(Url, RelativeAgainstABase) {
    auto base = parse_url("http://127.0.0.1:4123/a/b");
    ASSERT_TRUE(base);
    // "../" climbs from the directory /a/ of /a/b up to /.
    auto url = parse_url("../c?q#f", &*base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "http://127.0.0.1:4123/c?q#f");
}

}  // namespace
}  // namespace quelt
