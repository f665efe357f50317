/*
 * Tests read_request_options, which reads the optional "headers" and "timeout" of a command's JSON
 * arguments into a list of header pairs and an optional millisecond timeout. Arguments come either
 * as raw text through CommandArgs::from_text or as an already parsed nlohmann::json value, and
 * both paths must keep the same limits. Every refusal is one message: kPrefix, the option and
 * command names, what was expected and what was found.
 */
#include "updater/request_options.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quelt::CommandArgs;
using quelt::updater::read_request_options;

// Each refusal starts with this text, so the Refusal cases list only what follows it.
const std::string kPrefix = "invalid argument ";

// One refused argument text and the message expected after kPrefix.
struct Refusal {
    std::string args;
    std::string error;
};

TEST(RequestOptions, ReadsHeadersAndTimeout) {
    auto read = read_request_options(
        CommandArgs::from_text(
            R"({"headers": {"X-Channel": "beta", "Authorization": "Bearer a\tb", "X-E": ""},)"
            R"( "timeout": 86400000, "other": [1, 2]})"),
        "check");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->headers.size(), 3u);
    // Authorization comes first although written second; a tab inside a value is accepted, the
    // empty value of X-E is kept, the unknown key "other" is ignored, and 86400000 is the largest
    // timeout allowed.
    EXPECT_EQ(read->headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer a\tb"}));
    EXPECT_EQ(read->timeout, std::chrono::milliseconds(86'400'000));
}

TEST(RequestOptions, AbsentOrNullMeansNone) {
    // Empty text, an empty object, JSON null, explicit nulls and an empty headers object all mean
    // no headers and no timeout.
    for (const char* text :
         {"", "{}", "null", R"({"headers": null, "timeout": null})", R"({"headers": {}})"}) {
        auto read = read_request_options(CommandArgs::from_text(text), "download");
        ASSERT_TRUE(read) << text << ": " << read.error().message;
        EXPECT_TRUE(read->headers.empty()) << text;
        EXPECT_FALSE(read->timeout) << text;
    }
}

TEST(RequestOptions, RefusesWithTheOneTextNamingWhatWasFound) {
    const std::string headers = R"("headers" of command "check": expected )";
    const std::string timeout =
        R"("timeout" of command "check": expected a whole number of milliseconds from 1 to 86400000, found )";
    const std::string object = "an object of at most 64 header names and their texts, found ";
    // One byte past each bound: 257 against the 256-byte name limit, 8193 against the 8192-byte
    // text limit.
    const std::string long_name(257, 'n');
    const std::string long_value(8193, 'v');
    // The found part names the JSON type for a wrong type, quotes a bad name in full, names only
    // the header for a bad text, and writes a wrong timeout number as given. Names the client
    // writes itself are refused whatever their case, and CR, LF, NUL and DEL count as control
    // characters.
    const Refusal cases[] = {
        {R"({"headers": "X-A: 1"})", headers + object + "a string"},
        {R"({"headers": [["X-A", "1"]]})", headers + object + "an array"},
        {R"({"headers": []})", headers + object + "an array"},
        {R"({"headers": {"X-A": 1}})", headers + R"(a text for the header "X-A", found a number)"},
        {R"({"headers": {"X-A": {"deep": [1, 2, 3]}}})",
         headers + R"(a text for the header "X-A", found an object)"},
        {R"({"headers": {"Bad Name": "1"}})",
         headers + R"(a header name of letters, digits and !#$%&'*+-.^_`|~, found the name "Bad Name")"},
        {R"({"headers": {"": "1"}})", headers + R"(a header name of 1 to 256 bytes, found the name "")"},
        {R"({"headers": {")" + long_name + R"(": "1"}})",
         headers + "a header name of 1 to 256 bytes, found the name \"" + long_name + "\""},
        {R"({"headers": {"content-LENGTH": "1"}})",
         headers + R"(a header the HTTP client does not write itself, found the name "content-LENGTH")"},
        {R"({"headers": {"Transfer-Encoding": "chunked"}})",
         headers + R"(a header the HTTP client does not write itself, found the name "Transfer-Encoding")"},
        {R"({"headers": {"X-A": "1\r\nX-B: 2"}})",
         headers + R"(a header text without line breaks or control characters, found one in "X-A")"},
        {R"({"headers": {"X-A": "a\u0000b"}})",
         headers + R"(a header text without line breaks or control characters, found one in "X-A")"},
        {R"({"headers": {"X-A": "\u007f"}})",
         headers + R"(a header text without line breaks or control characters, found one in "X-A")"},
        {R"({"headers": {"X-A": ")" + long_value + R"("}})",
         headers + R"(a header text of at most 8192 bytes, found a longer one for "X-A")"},
        {R"({"timeout": 0})", timeout + "0"},
        {R"({"timeout": -1})", timeout + "-1"},
        {R"({"timeout": 1.5})", timeout + "1.5"},
        {R"({"timeout": 86400001})", timeout + "86400001"},
        {R"({"timeout": "1000"})", timeout + "a string"},
        {R"({"timeout": [1000]})", timeout + "an array"},
        {R"({"timeout": {"ms": 1000}})", timeout + "an object"},
    };
    for (const auto& c : cases) {
        auto read = read_request_options(CommandArgs::from_text(c.args), "check");
        ASSERT_FALSE(read) << c.args;
        EXPECT_EQ(read.error().message, kPrefix + c.error) << c.args;
    }
}

TEST(RequestOptions, TooManyHeadersAreRefusedBeforeTheRestIsRead) {
    // 64 headers pass; the 65th refuses the whole object, and what follows it is never read: text that is
    // not JSON there does not change the answer.
    auto object = [](int count) {
        // Builds an unclosed headers object of count entries named X-0, X-1 and so on; the caller
        // adds either the closing braces or text that is not JSON.
        std::string text = R"({"headers": {)";
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + std::string("\"X-") + std::to_string(i) + "\": \"v\"";
        return text;
    };
    // Exactly 64 entries is the most accepted.
    auto fits = read_request_options(CommandArgs::from_text(object(64) + "}}"), "check");
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->headers.size(), 64u);
    auto refused = read_request_options(CommandArgs::from_text(object(65) + ", this is not JSON"), "check");
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message,
        R"(invalid argument "headers" of command "check": expected an object of at most 64 header names )"
        "and their texts, found an object of more");
}

TEST(RequestOptions, ReadFromAnAlreadyReadValueAlike) {
    // An already parsed value skips text parsing but must give the same result as the text form.
    CommandArgs args(nlohmann::json{{"headers", {{"X-A", "1"}}}, {"timeout", 1}});
    auto read = read_request_options(args, "check");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->headers.size(), 1u);
    EXPECT_EQ(read->timeout, std::chrono::milliseconds(1));
    // Host is refused in the parsed form too.
    CommandArgs bad(nlohmann::json{{"headers", {{"Host", "x"}}}});
    EXPECT_FALSE(read_request_options(bad, "check"));
    nlohmann::json many = nlohmann::json::object();
    for (int i = 0; i < 65; ++i) many["X-" + std::to_string(i)] = "v";
    auto refused = read_request_options(CommandArgs(nlohmann::json{{"headers", many}}), "check");
    ASSERT_FALSE(refused) << "the bound holds for a value read whole too";
    EXPECT_TRUE(refused.error().message.ends_with("found an object of more")) << refused.error().message;
}

}  // namespace
