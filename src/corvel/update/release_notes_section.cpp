/*
 * Picks the part of the release notes in the user's language, removes control characters and
 * limits the length before the notes join the update question.
 */
#include "update/release_notes_section.hpp"

#include "quelt/unicode.hpp"

namespace corvel {

namespace {

constexpr std::u32string_view kEllipsis = U"\u2026";

// Removes every C0 control except line feed, plus DEL and the C1 range.
bool is_removed_control(char32_t c) { return (c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string release_notes_section(const std::optional<std::string>& notes, bool spanish) {
    std::string_view text = quelt::trim_white_space(notes ? std::string_view(*notes) : std::string_view());
    if (text.empty()) return {};
    const std::string_view own = spanish ? kNotesHeaderSpanish : kNotesHeaderEnglish;
    const std::string_view other = spanish ? kNotesHeaderEnglish : kNotesHeaderSpanish;
    // Without the own header the whole trimmed text is kept, both languages included; searching
    // for the other header from own.size() skips the own header itself.
    if (auto start = text.find(own); start != std::string_view::npos) {
        std::string_view section = text.substr(start);
        auto end = section.find(other, own.size());
        if (end != std::string_view::npos) section = section.substr(0, end);
        text = quelt::trim_white_space_end(section);
    }
    std::u32string kept;
    for (char32_t c : quelt::to_u32(text))
        if (!is_removed_control(c)) kept += c;
    const std::string filtered = quelt::to_utf8(kept);
    // Trimmed again because removing controls can leave white space at either end.
    std::u32string chars = quelt::to_u32(quelt::trim_white_space(filtered));
    if (chars.empty()) return {};
    // For 1000 characters whose last line feed inside the first 800 is at index 750, 750
    // characters are kept, then "…" makes 751; with no line feed there, 800 are kept before the
    // "…".
    if (chars.size() > kReleaseNotesLimit) {
        chars.resize(kReleaseNotesLimit);
        if (auto line_end = chars.rfind(U'\n'); line_end != std::u32string::npos) chars.resize(line_end);
        chars += kEllipsis;
    }
    // The two line feeds set the notes apart from the question above them.
    return "\n\n" + quelt::to_utf8(chars);
}

}  // namespace corvel
