/*
 * Checks that encode_launch_request and decode_launch_request invert each other for any arguments
 * and working directory, and that the decoder rejects truncated, inflated or padded bytes with a
 * message naming the problem.
 */
#include <gtest/gtest.h>

#include <string>

#include "single_instance/single_instance.hpp"

namespace quelt {
namespace {

TEST(LaunchRequest, RoundTripsArbitraryBytes) {
    // The requests cover no arguments, an empty argument, an embedded newline, zero bytes and
    // other raw bytes, so the encoding must carry bytes rather than text.
    const LaunchRequest requests[] = {
        {{}, ""},
        {{"/usr/bin/corvel"}, "/home/someone"},
        {{"/usr/bin/corvel", "--assistant", "", "two words", "line\nbreak", std::string("\xff\0\x01", 3)},
         "/dir with spaces/\xc3\xa9"},
    };
    for (const auto& request : requests) {
        auto decoded = decode_launch_request(encode_launch_request(request));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->args, request.args);
        EXPECT_EQ(decoded->cwd, request.cwd);
    }
}

TEST(LaunchRequest, RejectsMalformedBytesWithAReason) {
    std::string good = encode_launch_request({{"/usr/bin/corvel", "--assistant"}, "/tmp"});
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // Each truncation is cut from a valid encoding, so it ends inside a known field; the expected
    // reason for the four 0xff bytes shows they are read as an argument count.
    const Case cases[] = {
        {"", "too short"},
        {std::string("\0\0", 2), "too short"},
        {std::string("\xff\xff\xff\xff", 4), "claims 4294967295 arguments"},
        {good.substr(0, good.size() - 1), "cut short inside the working directory"},
        {good.substr(0, 14), "cut short inside an argument"},
        {good + "x", "1 unexpected trailing bytes"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_launch_request(c.bytes);
        ASSERT_FALSE(decoded) << c.reason;
        EXPECT_NE(decoded.error().message.find(c.reason), std::string::npos) << decoded.error().message;
    }
}

}  // namespace
}  // namespace quelt
