#pragma once
// Which language the shell's own texts use (tray menu, update dialogs): Spanish or English.
// No state and no locks: any thread may call these, several at once. prefers_spanish blocks its caller
// (database busy timeout up to 5 s, "defaults" up to kDefaultsTimeout), so call it off the main thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

inline constexpr std::string_view kPreferencesQuery = "SELECT value FROM meta WHERE key = 'app_preferences'";
inline constexpr std::chrono::milliseconds kDefaultsTimeout{5'000};

// True when the interface language is Spanish: the backend's saved preference ("language" in the
// app_preferences row of data_dir/corvel.db), else the first entry of "defaults read -g AppleLanguages",
// else LC_ALL, LC_MESSAGES, LANG (the first that is set decides, an empty value meaning English).
bool prefers_spanish(const std::filesystem::path& data_dir);

// The "language" of the saved preference, trimmed and not empty; nullopt on any failure on the way.
std::optional<std::string> backend_language_preference(const std::filesystem::path& data_dir);

// The first entry of the system's preferred-language list; nullopt when "defaults" is missing, fails,
// runs past `timeout` (then it is killed with its process group) or lists nothing.
std::optional<std::string> system_language(std::chrono::milliseconds timeout = kDefaultsTimeout);

// The first of LC_ALL, LC_MESSAGES, LANG that is set with a valid UTF-8 value (which may be empty).
std::optional<std::string> locale_language();

// The first entry of the list that "defaults read -g AppleLanguages" prints: the first line that is not
// empty, "(" or ")" once white space, trailing commas and surrounding double quotes are removed.
std::optional<std::string> first_apple_language(std::string_view output);

// "es" alone or followed by "-", ".", "@" or "_" and more, after trimming white space, in any case.
bool is_spanish_tag(std::string_view tag);

}  // namespace corvel
