/*
 * Checks how parse_login_shell_output finds PATH in what a login shell prints while it runs the
 * env dump script. Each table case puts env-style lines between marker strings and gives the
 * expected PATH, or nullopt when no exact "PATH=" line lies in the marked region. The parse must
 * succeed in all of these cases. A second test shows that output with no marker is an error whose
 * message repeats the whole output, with invalid bytes replaced. The last test pins the script
 * text, which echoes the marker before and after env.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/login_shell_path.hpp"

namespace {

// The text the script echoes on each side of env; the cases build their output by joining it to
// the lines.
const std::string M = "_SHELL_ENV_DELIMITER_";

struct LoginShellCase {
    std::string name;
    std::string output;
    // nullopt means the marked region had no usable PATH line, and that still counts as a
    // successful parse.
    std::optional<std::string> path;
};

// The cases show the region runs from the first marker to the second marker, or to the end when
// only one marker appears. Colour escapes, carriage returns and tabs are dropped and invalid UTF-8
// becomes U+FFFD before lines are matched.
TEST(ParseLoginShellOutput, TakesTheLastPathLineBetweenTheMarkers) {
    const std::vector<LoginShellCase> cases = {
        {"plain", M + "HOME=/h\nPATH=/a:/b\nX=1\n" + M, "/a:/b"},
        {"start-up file output before the marker", "PATH=/banner\nWelcome!\n" + M + "PATH=/real\n" + M,
         "/real"},
        {"text after the second marker", M + "PATH=/real\n" + M + "PATH=/after\n", "/real"},
        {"one marker only: to the end", M + "X=1\nPATH=/tail\n", "/tail"},
        {"colour-wrapped line", M + "\x1b[32mPATH=/colour/bin\x1b[0m\n" + M, "/colour/bin"},
        {"carriage return line ends", M + "A=1\r\nPATH=/usr/bin:/bin\r\n" + M, "/usr/bin:/bin"},
        {"two PATH lines: the later wins", M + "PATH=/first\nMULTI=x\nPATH=/second\n" + M, "/second"},
        {"empty value", M + "PATH=/first\nPATH=\n" + M, ""},
        {"value holding '='", M + "PATH=/a=b:/c\n" + M, "/a=b:/c"},
        {"names that only contain PATH", M + "PATHS=/p\nMYPATH=/m\nPATH_X=/x\n" + M, std::nullopt},
        {"a name with a leading blank", M + " PATH=/x\n" + M, std::nullopt},
        {"a PATH line without '='", M + "PATH\n" + M, std::nullopt},
        {"no lines at all", M + M, std::nullopt},
        {"tab inside the value is dropped", M + "PATH=/a\t/b\n" + M, "/a/b"},
        {"invalid UTF-8 in the value", M + "PATH=/a\xFF\n" + M, "/a\xEF\xBF\xBD"},
        {"last line without a line feed", M + "PATH=/x" + M, "/x"},
    };
    for (const auto& c : cases) {
        const auto parsed = corvel::parse_login_shell_output(c.output);
        // A failed parse ends the test here, because the check below dereferences the result.
        ASSERT_TRUE(parsed.has_value()) << c.name << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.path) << c.name;
    }
}

TEST(ParseLoginShellOutput, OutputWithoutMarkerFailsWithTheWholeOutput) {
    const auto parsed = corvel::parse_login_shell_output("PATH=/x\nno marker \xFF here");
    ASSERT_FALSE(parsed.has_value());
    // The byte 0xFF comes back as the three-byte replacement character EF BF BD, so the error
    // carries cleaned text, not raw bytes.
    EXPECT_EQ(parsed.error().message, "invalid output from shell echo: PATH=/x\nno marker \xEF\xBF\xBD here");

    const auto empty = corvel::parse_login_shell_output("");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message, "invalid output from shell echo: ");
}

TEST(LoginShellScript, IsTheSeventyFiveCharacterEnvDump) {
    // 75 = 33 for each echo command with its "; " plus 5 for "env; " plus 4 for "exit".
    EXPECT_EQ(corvel::kShellEnvScript.size(), 75u);
    EXPECT_EQ(corvel::kShellEnvScript,
              "echo -n \"_SHELL_ENV_DELIMITER_\"; env; echo -n \"_SHELL_ENV_DELIMITER_\"; exit");
}

}  // namespace
