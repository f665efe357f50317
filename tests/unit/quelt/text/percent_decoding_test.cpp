/*
 * Checks that corvel::percent_decode_lossy turns each %XX escape with two hex digits into its byte
 * and leaves any other percent sign as it stands. It then expects decoded bytes that are not
 * well-formed UTF-8 to become U+FFFD, while raw UTF-8 and NUL bytes pass through unchanged. All
 * cases run through one table.
 */
#include "quelt/percent_decoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PercentDecoding, DecodesAndReplacesInvalidUtf8) {
    // The UTF-8 encoding of U+FFFD, the replacement character the decoder emits for bad decoded
    // bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    // "%%41" shows that a "%" not followed by two hex digits is kept and scanning resumes at the
    // next byte: the first "%" stays and "%41" becomes "A". Surrogate and above-U+10FFFF escapes
    // give one replacement per byte, not one per sequence.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"plain/path.html", "plain/path.html"},
        {"a%20b", "a b"},
        {"%2F%2f", "//"},
        {"%41%62", "Ab"},
        {"%zz", "%zz"},
        {"%2", "%2"},
        {"%", "%"},
        {"100%", "100%"},
        {"%%41", "%A"},
        {"%E2%80%A6", "\xE2\x80\xA6"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // raw UTF-8 stays
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"%FF", fffd},
        {"%E2%80", fffd},  // truncated sequence: one replacement
        {"%E2%80x", fffd + "x"},
        {"%C0%AF", fffd + fffd},                      // overlong lead
        {"%ED%A0%80", fffd + fffd + fffd},            // surrogate
        {"%F4%90%80%80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"a%00b", std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) {
        // Streaming the input lets a failure show which case broke.
        EXPECT_EQ(corvel::percent_decode_lossy(in), out) << in;
    }
}

}  // namespace
