/*
 * Tests LabelPattern, a glob-style matcher over whole labels. It covers "*" and "?" wildcards,
 * bracket sets with "!" negation and ranges, and backslash escapes, all matched case-sensitively
 * against the entire label. compile returns either a pattern or an error that names the text.
 */
#include "quelt/label_pattern.hpp"

#include <gtest/gtest.h>

namespace quelt {
namespace {

TEST(LabelPattern, Matching) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main ", false},
        {"main", "", false},
        {"", "", true},
        {"*", "", true},
        {"*", "anything", true},
        {"ma*", "mascot", true},
        {"ma*", "main", true},
        {"ma*", "assistant", false},
        {"*t", "assistant", true},
        {"m?in", "main", true},
        {"m?in", "mn", false},
        {"[am]*", "mascot", true},
        {"[!am]*", "mascot", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"a\\*b", "a*b", true},
        {"a\\*b", "axb", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b*", "xxbxxaxx", false},
        {"[]]", "]", true},
    };
    // Each pattern is compiled first. A failed compile stops the test with the pattern as the
    // message, so a matching mismatch is only reported for patterns that compiled.
    for (const Case& c : cases) {
        auto pattern = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
    }
}

TEST(LabelPattern, PlainLabels) {
    EXPECT_TRUE(LabelPattern::compile("assistant")->is_plain());
    EXPECT_FALSE(LabelPattern::compile("assist*")->is_plain());
    // An escaped star is a literal, so the pattern still counts as plain and matches only the
    // two-character label "a*".
    EXPECT_TRUE(LabelPattern::compile("a\\*")->is_plain());
    EXPECT_TRUE(LabelPattern::compile("a\\*")->matches("a*"));
    EXPECT_EQ(LabelPattern::compile("mascot")->text(), "mascot");
}

TEST(LabelPattern, BadPatterns) {
    // Each text is left open: a bracket set with no closing bracket, a trailing backslash, or a
    // negated set with nothing after "!".
    for (const char* text : {"[abc", "abc\\", "[!"}) {
        auto pattern = LabelPattern::compile(text);
        ASSERT_FALSE(pattern) << text;
        // The error message has to contain the offending pattern text itself.
        EXPECT_NE(pattern.error().message.find(text), std::string::npos);
    }
}

}  // namespace
}  // namespace quelt
