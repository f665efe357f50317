/*
 * Tests quelt's UTF-8 helpers. utf8_lossy must replace each maximal ill-formed subpart with one
 * U+FFFD, and is_valid_utf8 must agree with that notion of well-formedness. to_u32 and to_utf8
 * must follow the same lossy rule, so decoding then encoding equals utf8_lossy. The trim functions
 * must strip Unicode White_Space code points at either end while treating ill-formed bytes as
 * ordinary content. A local encoder builds the one- to three-byte test characters.
 */
#include "quelt/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct LossyCase {
    std::string input;
    std::string expected;
};

// "\xE2\x82A" gives one R because E2 82 is a valid start cut short. In "\xED\xA0\x80", A0 cannot
// follow ED, so ED is a subpart alone and A0 and 80 are lone continuations, giving three. F5 can
// never start a sequence, so "\xF5\x80" also gives two.
TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
    const std::vector<LossyCase> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {"\xFF", R},
        {"\x80", R},
        {"a\xC3", "a" + R},  // truncated at the end
        {"\xE2\x82", R},     // one replacement for a truncated prefix
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xED\xA0\x80", R + R + R},          // a surrogate is three bad bytes
        {"\xC0\xAF", R + R},                  // overlong
        {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
        {"\xF0\x80\x80\x80", R + R + R + R},  // overlong four-byte form
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98"
         "A",
         R + "A"},
        {"\xF5\x80", R + R},
        // The example the Unicode standard gives for this rule.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + R + R + R + "b" + R + "c" + R + R + "d"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(quelt::utf8_lossy(c.input), c.expected) << c.input;
}

TEST(Utf8Validity, AcceptsWellFormedAndRejectsTheRest) {
    // The good inputs sit on the edges: EF BF BF is U+FFFF, F4 8F BF BF is U+10FFFF and ED 9F BF
    // is U+D7FF, the last code point before the surrogates.
    for (const std::string good : {"", "abc", "\xC3\xA9", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xED\x9F\xBF"})
        EXPECT_TRUE(quelt::is_valid_utf8(good)) << good;
    for (const std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(quelt::is_valid_utf8(bad)) << bad;
}

struct CodePointCase {
    std::string utf8;
    std::u32string code_points;
};

// Each replaced subpart becomes U+FFFD in the u32 result, so an overlong encoding never yields the
// code point it spells.
TEST(CodePoints, DecodeByTheLossyRuleAndEncodeBack) {
    const std::vector<CodePointCase> cases = {
        {"", U""},
        {"a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80", U"a\u00E9\u2713\U0001F600"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},  // an overlong "/" never turns into a slash
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"\xE2\x82"
         "A",
         U"\uFFFDA"},
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quelt::to_u32(c.utf8), c.code_points) << c.utf8;
        // Encoding the decoded code points must reproduce utf8_lossy exactly, which ties the two
        // APIs to one replacement rule.
        EXPECT_EQ(quelt::to_utf8(quelt::to_u32(c.utf8)), quelt::utf8_lossy(c.utf8)) << c.utf8;
    }
}

// Encodes only the one-, two- and three-byte forms, which covers U+0000..U+FFFF and every code
// point these tests use. 0x85 becomes C2 85 and 0x3000 becomes E3 80 80.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

TEST(WhiteSpace, TrimsEveryWhiteSpaceCharacterAtBothEnds) {
    const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                         0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t c : white) {
        const std::string w = encode(c);
        EXPECT_TRUE(quelt::is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
        // Two copies on the left check that trimming strips a run, not a single character, and
        // that the inner space of "a b" survives.
        EXPECT_EQ(quelt::trim_white_space(w + w + "a b" + w), "a b") << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(quelt::trim_white_space_start(w + "a" + w), "a" + w)
            << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(quelt::trim_white_space_end(w + "a" + w), w + "a") << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, KeepsCharactersOutsideTheSet) {
    // Zero-width space, the Mongolian vowel separator (no longer white space), BOM, NUL.
    for (const char32_t c : {char32_t{0x200B}, char32_t{0x180E}, char32_t{0xFEFF}, char32_t{0x1C}}) {
        EXPECT_FALSE(quelt::is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
        // The character on both sides must stay, since none of them is in the set.
        const std::string s = encode(c) + "x" + encode(c);
        EXPECT_EQ(quelt::trim_white_space(s), s) << std::hex << static_cast<unsigned>(c);
    }
    // Leading and trailing NULs are not white space, so the spaces inside them are not reached and
    // nothing is trimmed.
    EXPECT_EQ(quelt::trim_white_space(std::string("\0 a \0", 5)), std::string("\0 a \0", 5));
}

TEST(WhiteSpace, IllFormedBytesAreNeverWhiteSpace) {
    // C2 alone is an incomplete start of the two-byte form of U+0085, so it is ill-formed and
    // kept.
    EXPECT_EQ(quelt::trim_white_space_end("a\xC2"), "a\xC2");
    EXPECT_EQ(quelt::trim_white_space_end("a\x85"), "a\x85");  // a lone continuation byte
    // E2 80 80 would be U+2000, but the trailing stray 80 is ill-formed and stops the trim from
    // the end.
    EXPECT_EQ(quelt::trim_white_space_end("a\xE2\x80\x80\x80"), "a\xE2\x80\x80\x80");
    // Here the well-formed U+2000 is at the end and is trimmed, while the stray 80 before it is
    // kept.
    EXPECT_EQ(quelt::trim_white_space_end("a\x80\xE2\x80\x80"), "a\x80");  // the last three bytes are U+2000
    EXPECT_EQ(quelt::trim_white_space_start("\xE2\x80 a"), "\xE2\x80 a");
    // Input of only white space trims to empty, and empty input stays empty.
    EXPECT_EQ(quelt::trim_white_space("   "), "");
    EXPECT_EQ(quelt::trim_white_space(""), "");
}

}  // namespace
