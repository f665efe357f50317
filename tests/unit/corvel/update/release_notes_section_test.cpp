/*
 * Checks release_notes_section. It returns an empty string for absent or blank notes, and
 * otherwise "\n\n" plus the notes from the requested language's header up to the other language's
 * header, or the whole text when its own header is missing. Carriage returns, tabs, C0 and C1
 * controls and DEL are dropped, but a no-break space stays. The result is trimmed. Past 800
 * characters, counted after filtering, it is cut and ends with an ellipsis.
 */
#include "update/release_notes_section.hpp"

#include <gtest/gtest.h>

namespace {

using corvel::release_notes_section;

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ReleaseNotesSection, Cases) {
    const std::string both = "Intro\nWhat's new:\n- Faster\n\n  \nNovedades:\n- Mas rapido\n";
    struct Case {
        const char* what;
        std::optional<std::string> notes;
        bool spanish;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"absent", std::nullopt, false, ""},
             {"blank", " \n\t\u3000 ", false, ""},
             {"english part", both, false, "\n\nWhat's new:\n- Faster"},
             {"spanish part", both, true, "\n\nNovedades:\n- Mas rapido"},
             {"own header missing", "Novedades:\n- Uno", false, "\n\nNovedades:\n- Uno"},
             {"other header only before", "Novedades: a\nWhat's new: b", false, "\n\nWhat's new: b"},
             {"header alone", "  What's new:  ", false, "\n\nWhat's new:"},
             {"header case matters", "what's new: x", false, "\n\nwhat's new: x"},
             {"crlf and tabs", "a\r\nb\tc", false, "\n\na\nbc"},
             {"c1 controls and del",
              "a\u0085b\x7f"
              "c\u009fd\u00a0e",
              false, "\n\nabcd\u00a0e"},
             {"only controls", "\x01\x02", false, ""},
             {"controls around text", "\x01 x \x02", false, "\n\nx"},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(release_notes_section(c.notes, c.spanish), c.expected);
    }
}

TEST(ReleaseNotesSection, EightHundredCharacters) {
    // This is 1600 bytes but 800 characters, so nothing is cut: the limit counts characters, not
    // bytes.
    const std::string exactly = repeat("\u00e9", 800);  // two bytes each, one character
    EXPECT_EQ(release_notes_section(exactly, false), "\n\n" + exactly);
    // Filtering happens before counting.
    EXPECT_EQ(release_notes_section(exactly + "\r", false), "\n\n" + exactly);

    const std::string over = repeat("a", 801);
    EXPECT_EQ(release_notes_section(over, false), "\n\n" + repeat("a", 800) + "\u2026");

    // This is 902 characters. The second line feed is the 702nd character, inside the limit, so
    // the text is cut there, which drops that line feed and the whole z line.
    const std::string lines = repeat("x", 500) + "\n" + repeat("y", 200) + "\n" + repeat("z", 200);
    EXPECT_EQ(release_notes_section(lines, false),
              "\n\n" + repeat("x", 500) + "\n" + repeat("y", 200) + "\u2026");

    // A line feed just past the 800th character does not count.
    const std::string late = repeat("x", 800) + "\nrest";
    EXPECT_EQ(release_notes_section(late, false), "\n\n" + repeat("x", 800) + "\u2026");
}

}  // namespace
