/*
 * Checks that quelt::SemVer::parse accepts strict three-number versions with optional pre-release
 * and build parts, and that to_string gives the same text back. Malformed text must be refused
 * with a message naming the version and the reason. The ordering tests pass adjacent pairs from a
 * ranked list through <, > and !=, and expect build metadata to be ignored for precedence but
 * still counted by ==.
 */
#include "quelt/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quelt::SemVer;

// One accepted version with the fields parse is expected to fill; pre and build are empty when
// absent.
struct ValidCase {
    std::string text;
    std::uint64_t major, minor, patch;
    std::string pre, build;
};

TEST(SemVerParse, AcceptsStrictVersions) {
    const std::vector<ValidCase> cases{
        {"0.1.23", 0, 1, 23, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"1.2.3-alpha", 1, 2, 3, "alpha", ""},
        {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
        {"1.2.3-0.3.7", 1, 2, 3, "0.3.7", ""},
        {"1.2.3-x.7.z.92", 1, 2, 3, "x.7.z.92", ""},
        {"1.2.3-x-y-z.--", 1, 2, 3, "x-y-z.--", ""},
        {"1.2.3+20130313144700", 1, 2, 3, "", "20130313144700"},
        {"1.2.3-beta+exp.sha.5114f85", 1, 2, 3, "beta", "exp.sha.5114f85"},
        {"1.2.3+001", 1, 2, 3, "", "001"},  // leading zeros are fine in build metadata
        {"1.2.3-rc.1+build-7", 1, 2, 3, "rc.1", "build-7"},
        {"18446744073709551615.0.1", 18446744073709551615ull, 0, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SemVer::parse(c.text);
        // If parsing failed, the error message is printed, and ASSERT ends this test so the ->
        // accesses below never run on an empty result.
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(parsed->major, c.major);
        EXPECT_EQ(parsed->minor, c.minor);
        EXPECT_EQ(parsed->patch, c.patch);
        EXPECT_EQ(parsed->pre, c.pre);
        EXPECT_EQ(parsed->build, c.build);
        // Round trip: every accepted text must print back byte for byte, so stored identifiers
        // keep their case and the leading zeros in build metadata.
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

TEST(SemVerParse, RefusesMalformedTextWithTheReason) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "the text is empty"},
        {"1.2", "expected exactly three numbers"},
        {"1.2.3.4", "expected exactly three numbers"},
        {"1", "expected exactly three numbers"},
        {"v1.2.3", "the major number \"v1\" is not made of digits"},
        {" 1.2.3", "not made of digits"},
        {"1.2.3 ", "not made of digits"},
        {"01.2.3", "the major number \"01\" has a leading zero"},
        {"1.02.3", "the minor number \"02\" has a leading zero"},
        {"1.2.03", "the patch number \"03\" has a leading zero"},
        {"1..3", "the minor number is empty"},
        {"1.2.", "the patch number is empty"},
        {"1.2.x", "the patch number \"x\" is not made of digits"},
        {"-1.2.3", "expected exactly three numbers"},
        {"18446744073709551616.0.0", "the major number \"18446744073709551616\" is too large"},
        {"1.2.3-", "the pre-release is empty"},
        {"1.2.3+", "the build metadata is empty"},
        {"1.2.3-alpha..1", "the pre-release has an empty identifier"},
        {"1.2.3-alpha.", "the pre-release has an empty identifier"},
        {"1.2.3+a..b", "the build metadata has an empty identifier"},
        {"1.2.3-01", "the pre-release identifier \"01\" has a leading zero"},
        {"1.2.3-alpha_1", "identifier \"alpha_1\" may hold only ASCII letters, digits and \"-\""},
        {"1.2.3+b\xC3\xA9ta", "may hold only ASCII letters"},
        {"1.2.3+a+b", "may hold only ASCII letters"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = SemVer::parse(text);
        // An unexpected success prints the parsed value so the case is easy to read.
        ASSERT_FALSE(parsed.has_value()) << parsed->to_string();
        // Every message must quote the whole input after "invalid version", and separately contain
        // the specific reason, which may be a fragment.
        EXPECT_NE(parsed.error().message.find("invalid version \"" + text + "\""), std::string::npos)
            << parsed.error().message;
        EXPECT_NE(parsed.error().message.find(reason), std::string::npos) << parsed.error().message;
    }
}

// Parses a version the test knows is valid. A failure is recorded but the test keeps going with a
// default SemVer instead of throwing.
SemVer v(const char* text) {
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemVer{});
}

// "1.0.0-10" sits above "1.0.0-2", so numeric identifiers compare as numbers, not text. The 20-
// and 21-digit identifiers exceed std::uint64_t yet are still expected to order numerically.
// Numeric identifiers rank below "alpha", and a release ranks above its pre-releases.
TEST(SemVerOrder, FollowsPrecedenceRules) {
    // Each entry ranks strictly above the one before it.
    const std::vector<const char*> ascending{
        "0.0.1",
        "0.1.0",
        "0.1.22",
        "0.1.23-alpha",
        "0.1.23",
        "1.0.0-0",
        "1.0.0-1",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-99999999999999999999",
        "1.0.0-100000000000000000000",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.0",
        "2.0.0",
        "10.0.0",
        "18446744073709551615.0.0",
    };
    // Only neighbours are compared; transitivity of the list is taken on trust.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        const SemVer lower = v(ascending[i]);
        const SemVer higher = v(ascending[i + 1]);
        EXPECT_TRUE(lower < higher);
        EXPECT_TRUE(higher > lower);
        EXPECT_FALSE(higher < lower);
        EXPECT_NE(lower, higher);
    }
}

TEST(SemVerOrder, BuildMetadataDoesNotCountForPrecedence) {
    const SemVer a = v("1.2.3+build.1");
    const SemVer b = v("1.2.3+build.2");
    // Three-way comparison treats the two as equivalent, since only the build parts differ.
    EXPECT_TRUE((a <=> b) == 0);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // Equality does look at build metadata, so == and <=> disagree here on purpose.
    EXPECT_NE(a, b);  // still different values
    EXPECT_EQ(v("1.2.3-rc.1+x"), v("1.2.3-rc.1+x"));
    // Build metadata cannot rescue a pre-release: "1.2.3+zzz" has no pre-release and outranks
    // "1.2.3-rc.1" whatever the build text.
    EXPECT_TRUE(v("1.2.3+zzz") > v("1.2.3-rc.1+aaa"));
}

}  // namespace
