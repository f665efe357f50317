/*
 * Tests strip_terminal_escapes against a table of inputs and the text a terminal would actually
 * show for each one. The cases cover seven-bit ESC forms (CSI, OSC, DCS and other string
 * sequences, two-byte escapes), their C1 code-point forms, and C0 controls other than line feed.
 * They also cover how interrupted or unfinished sequences end. Line feeds outside string sequences
 * survive, invalid UTF-8 becomes U+FFFD, and printable non-ASCII text, including the no-break
 * space, passes through unchanged.
 */
#include "backend/terminal_escapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One case: a label shown on failure, the raw input and the expected output.
struct EscapeCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(StripTerminalEscapes, KeepsWhatATerminalWouldPrint) {
    // A line feed ends a CSI sequence and is still kept, while inside an OSC it is swallowed until
    // BEL or ST. CAN drops the open sequence without printing itself, and a non-ASCII character
    // ends an interrupted CSI and is printed.
    const std::vector<EscapeCase> cases = {
        {"plain text and line feeds", "a=b\nc=d\n", "a=b\nc=d\n"},
        {"SGR colour", "\x1b[31mred\x1b[0m\n", "red\n"},
        {"SGR with several parameters", "\x1b[1;32;4mX\x1b[m", "X"},
        {"private mode", "\x1b[?25lX\x1b[?25h", "X"},
        {"CSI with intermediate", "\x1b[1 qX", "X"},
        {"CSI with colon parameters", "\x1b[38:2:1:2:3mX", "X"},
        {"OSC ended by BEL", "\x1b]0;window title\x07X", "X"},
        {"OSC ended by ST", "\x1b]0;window title\x1b\\X", "X"},
        {"hyperlink", "\x1b]8;;http://example.com\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"OSC swallows line feeds until its end", "\x1b]0;a\nb\x07X", "X"},
        {"character set designation", "\x1b(BX", "X"},
        {"save and restore cursor",
         "\x1b"
         "7X\x1b"
         "8",
         "X"},
        {"keypad mode", "\x1b=X\x1b>", "X"},
        {"DCS string", "\x1bPq#0;2;0;0;0\x1b\\X", "X"},
        {"APC, PM and SOS strings", "\x1b_apc\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\X", "X"},
        {"carriage return and tab", "a\rb\tc\r\n", "abc\n"},
        {"other C0 controls and DEL",
         "a\x01\x07\x08\x0b\x0c\x7f"
         "b",
         "ab"},
        {"C1 CSI as a code point",
         "\xC2\x9B"
         "31mX",
         "X"},
        {"C1 OSC ended by C1 ST",
         "\xC2\x9D"
         "0;t\xC2\x9CX",
         "X"},
        {"C1 next line is a control",
         "a\xC2\x85"
         "b",
         "ab"},
        {"line feed inside a CSI sequence", "\x1b[31\nmX", "\nX"},
        {"CAN cancels a sequence", "\x1b[3\x18X", "X"},
        {"unfinished sequence at the end", "X\x1b[31;", "X"},
        {"lone ESC at the end", "X\x1b", "X"},
        {"non-ASCII text", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        {"non-ASCII text ends an interrupted sequence", "\x1b[\xC3\xA9", "\xC3\xA9"},
        {"invalid UTF-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"no-break space prints",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
    };
    // EXPECT rather than ASSERT, so every failing case is reported with its name.
    for (const auto& c : cases) EXPECT_EQ(corvel::strip_terminal_escapes(c.input), c.expected) << c.name;
}

}  // namespace
