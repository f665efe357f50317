/*
 * Tests read_release_manifest, which parses a manifest's JSON text, picks the entry for the asked
 * platform and compares the release version with the running one. Its result has two layers: the
 * outer one is an error for a bad manifest, the inner optional is empty when the release is not
 * newer, so tests check both read and *read. parse_declared_length, a strict reader of a declared
 * byte length, is covered at the end.
 */
#include "quelt/release_manifest.hpp"

#include <gtest/gtest.h>

#include "quelt/http_fetch.hpp"

namespace {

using namespace quelt::updater;

// Builds a manifest with two Linux platforms; extra is spliced in before "platforms", so any text
// given must end with a comma.
std::string manifest(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",)" + extra +
           R"("platforms":{"linux-x86_64":{"url":"https://example.test/c.tar.gz","signature":"c2ln"},)"
           R"("linux-aarch64":{"url":"https://example.test/a.tar.gz","signature":"c2lh"}}})";
}

TEST(ReleaseManifest, NewerVersionIsOffered) {
    // The leading v is dropped from the version, and the aarch64 entry is chosen although the
    // x86_64 one is listed first.
    auto read = read_release_manifest(manifest("v1.4.0"), "0.1.23", "linux-aarch64");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->version, "1.4.0");
    EXPECT_EQ((*read)->current_version, "0.1.23");
    EXPECT_EQ((*read)->notes, "Fixes");
    EXPECT_EQ((*read)->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*read)->platform.url, "https://example.test/a.tar.gz");
    EXPECT_EQ((*read)->platform.signature, "c2lh");
}

TEST(ReleaseManifest, SemanticVersionComparison) {
    struct Case {
        const char* release;
        const char* running;
        bool offered;
    };
    // Semantic version precedence: build metadata after + is ignored, so 0.1.23+build.7 equals
    // 0.1.23 and is not offered; a release outranks its own pre-release; numeric pre-release parts
    // compare as numbers, so rc.2 is older than rc.10; and 0.10.0 beats 0.9.9 by number, not by
    // text.
    for (auto c : {Case{"0.1.24", "0.1.23", true}, Case{"0.1.23", "0.1.23", false},
                   Case{"0.1.22", "0.1.23", false}, Case{"0.1.23+build.7", "0.1.23", false},
                   Case{"0.1.23", "0.1.23-rc.1", true}, Case{"0.1.23-rc.2", "0.1.23-rc.10", false},
                   Case{"0.10.0", "0.9.9", true}, Case{"v1.0.0", "0.1.23", true}}) {
        SCOPED_TRACE(c.release);
        auto read = read_release_manifest(manifest(c.release), c.running, "linux-x86_64");
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->has_value(), c.offered);
    }
}

TEST(ReleaseManifest, NotesAndDateAreOptional) {
    auto read = read_release_manifest(
        R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://x.test/b","signature":"s"}}})",
        "1.0.0", "linux-x86_64");
    ASSERT_TRUE(read && *read);
    EXPECT_FALSE((*read)->notes);
    EXPECT_FALSE((*read)->pub_date);
}

TEST(ReleaseManifest, BadManifestsAreErrors) {
    const std::string ok_platforms =
        R"("platforms":{"linux-x86_64":{"url":"https://x.test/b","signature":"s"}})";
    // Each text is an error, not merely an update not offered: a two-part version, a leading zero,
    // a doubled v, a numeric version, no version, non-text notes, no entry for the asked platform,
    // a plain http URL, no signature, and a platform given as a bare string.
    for (
        const std::string& text : std::vector<std::string>{
            std::string("not json"),
            std::string("[]"),
            std::string(R"({"version":"1.0"})"),
            R"({"version":"01.0.0",)" + ok_platforms + "}",
            R"({"version":"vv2.0.0",)" + ok_platforms + "}",
            R"({"version":2,)" + ok_platforms + "}",
            R"({)" + ok_platforms + "}",
            R"({"version":"2.0.0","notes":5,)" + ok_platforms + "}",
            std::string(
                R"({"version":"2.0.0","platforms":{"linux-aarch64":{"url":"https://x.test/b","signature":"s"}}})"),
            std::string(
                R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"http://x.test/b","signature":"s"}}})"),
            std::string(R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://x.test/b"}}})"),
            std::string(R"({"version":"2.0.0","platforms":{"linux-x86_64":"https://x.test/b"}})"),
        }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_release_manifest(text, "1.0.0", "linux-x86_64"));
    }
}

TEST(DeclaredLength, DigitsWithOnePlusThatFitIn64Bits) {
    EXPECT_EQ(parse_declared_length("0"), 0u);
    EXPECT_EQ(parse_declared_length("+123"), 123u);
    // The largest 64-bit value is accepted; one more overflows and is refused, as are an empty
    // text, signs other than one leading plus, spaces, hex and decimals.
    EXPECT_EQ(parse_declared_length("18446744073709551615"), 18446744073709551615ull);
    for (const char* bad : {"", "+", "++1", "-1", "18446744073709551616", "1 2", " 1", "0x10", "1.0"})
        EXPECT_FALSE(parse_declared_length(bad)) << bad;
}

}  // namespace
