#pragma once
// The release-notes section of the update question. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

inline constexpr std::size_t kReleaseNotesLimit = 800;  // characters (Unicode scalar values)
inline constexpr std::string_view kNotesHeaderEnglish = "What's new:";
inline constexpr std::string_view kNotesHeaderSpanish = "Novedades:";

// The empty text when there is nothing to show, else "\n\n" and the notes of the user's language: from the
// own header (when present) up to the other header, without control characters but line feeds, cut at
// the last line feed within the first 800 characters (or at 800) and marked with "…" when longer.
std::string release_notes_section(const std::optional<std::string>& notes, bool spanish);

}  // namespace corvel
