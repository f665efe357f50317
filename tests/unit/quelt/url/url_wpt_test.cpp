// The WHATWG URL suite. Subset: every case except those whose host needs IDNA (a non-ASCII host, raw or
// percent-encoded, or a punycode "xn--" label), which this parser refuses instead of mapping.
#include <gtest/gtest.h>

#include <algorithm>

#include "quelt/url.hpp"
#include "wpt_json.hpp"

namespace quelt {
namespace {

std::string authority_of(const std::string& input) {
    auto start = input.find("//");
    if (start == std::string::npos) return {};
    auto end = input.find_first_of("/?#\\", start + 2);
    return input.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

// Picks the skipped cases: punycode anywhere in the input or base (case-insensitive), punycode in
// the expected hostname, or a non-ASCII host in the input's authority.
bool needs_idna(const nlohmann::json& c) {
    std::string text =
        c["input"].get<std::string>() + " " + (c["base"].is_string() ? c["base"].get<std::string>() : "");
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    if (lower.find("xn--") != std::string::npos) return true;
    if (c.contains("hostname") && c["hostname"].get<std::string>().find("xn--") != std::string::npos)
        return true;
    std::string authority = authority_of(c["input"].get<std::string>());
    for (std::size_t i = 0; i < authority.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(authority[i]);
        if (ch >= 0x80) return true;
        // "%" followed by 8–F escapes a byte of 0x80 or more, which decodes to a non-ASCII host.
        if (ch == '%' && i + 1 < authority.size() &&
            std::string("89abcdefABCDEF").find(authority[i + 1]) != std::string::npos)
            return true;
    }
    return false;
}

TEST(UrlWpt, Suite) {
    nlohmann::json data = read_testdata("wpt/urltestdata.json");
    int run = 0, skipped = 0;
    for (const auto& c : data) {
        // String entries are passed over without counting as run or skipped.
        if (c.is_string()) continue;
        if (needs_idna(c)) {
            ++skipped;
            continue;
        }
        ++run;
        std::string input = c["input"];
        SCOPED_TRACE(c.dump());
        std::optional<Url> base;
        if (c["base"].is_string()) {
            // A base that fails to parse stops the test.
            auto b = parse_url(c["base"].get<std::string>());
            ASSERT_TRUE(b);
            base = *b;
        }
        // A pointer is passed only when the case gave a base.
        auto url = parse_url(input, base ? &*base : nullptr);
        if (c.value("failure", false)) {
            EXPECT_FALSE(url) << url->href();
            continue;
        }
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->href(), c["href"]);
        EXPECT_EQ(url->protocol(), c["protocol"]);
        EXPECT_EQ(url->username(), c["username"]);
        EXPECT_EQ(url->password(), c["password"]);
        EXPECT_EQ(url->host(), c["host"]);
        EXPECT_EQ(url->hostname(), c["hostname"]);
        EXPECT_EQ(url->port(), c["port"]);
        EXPECT_EQ(url->pathname(), c["pathname"]);
        EXPECT_EQ(url->search(), c["search"]);
        EXPECT_EQ(url->hash(), c["hash"]);
        // Not every case lists an origin, so it is checked only when present.
        if (c.contains("origin")) {
            EXPECT_EQ(url->origin(), c["origin"]);
        }
    }
    // A floor on run cases and a ceiling on skipped ones catch the IDNA filter quietly excluding
    // more of the suite.
    EXPECT_GT(run, 800);
    EXPECT_LT(skipped, 60);
}

// A checkout that lacks a data file, or holds a damaged one, must say which file.
TEST(TestData, UnusableFileIsNamedInTheError) {
    struct Case {
        const char* relative;
        const char* says;
    };
    // The README exists but is not JSON, so the two cases cover both a missing file and an
    // unparsable one.
    for (const Case& c : {Case{"wpt/no-such-file.json", "cannot open test data file"},
                          Case{"README.md", "is not valid JSON"}}) {
        SCOPED_TRACE(c.relative);
        try {
            read_testdata(c.relative);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // The message has to hold the full path under CORVEL_TESTDATA_DIR, not just the
            // relative name.
            EXPECT_NE(message.find(std::string(CORVEL_TESTDATA_DIR) + "/" + c.relative), std::string::npos)
                << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace quelt
