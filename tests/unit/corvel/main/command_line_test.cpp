/*
 * Checks that informational_answer returns text for an argument that is exactly --version, --help
 * or -h, but not after "--" or with extra characters, and that usage_text names every option and
 * both display variables in lines of at most 80 columns.
 */
#include "main/command_line.hpp"

#include <gtest/gtest.h>

namespace corvel {
namespace {

TEST(CommandLine, HelpAndVersionAnswerWherever) {
    struct Case {
        std::vector<std::string> args;
        // nullopt means no informational answer is expected; otherwise the answer's text must
        // begin with this prefix.
        std::optional<std::string> starts_with;
    };
    for (const auto& c : std::vector<Case>{
             {{"--version"}, "corvel 1.4.0\n"},
             {{"--help"}, "Usage: corvel"},
             {{"-h"}, "Usage: corvel"},
             {{"--assistant", "--version"}, "corvel 1.4.0\n"},
             {{}, std::nullopt},
             {{"--assistant"}, std::nullopt},
             {{"--versions", "-help", "help"}, std::nullopt},
             {{"--", "--version"}, std::nullopt},
             {{" --version"}, std::nullopt},
         }) {
        auto answer = informational_answer(c.args, "1.4.0");
        ASSERT_EQ(answer.has_value(), c.starts_with.has_value()) << testing::PrintToString(c.args);
        if (answer) {
            EXPECT_TRUE(answer->text.starts_with(*c.starts_with)) << answer->text;
        }
    }
}

TEST(CommandLine, VersionIsExactlyOneLine) {
    EXPECT_EQ(informational_answer({"--version"}, "2.0.0-rc.1")->text, "corvel 2.0.0-rc.1\n");
}

TEST(CommandLine, UsageNamesEveryOptionAndTheDisplayVariables) {
    const auto text = usage_text("1.4.0");
    for (const char* word : {"--assistant", "--asistente", "--help", "--version", "DISPLAY",
                             "WAYLAND_DISPLAY", "corvel(1)", "1.4.0"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
    // Each line runs from line_start to the next line feed, so the usage text is expected to end
    // with one.
    for (auto line_start = 0UZ; line_start < text.size();) {
        auto end = text.find('\n', line_start);
        EXPECT_LE(end - line_start, 80U) << "lines fit a terminal";
        line_start = end + 1;
    }
}

}  // namespace
}  // namespace corvel
