#pragma once
// Whether a command name reaches the shell whole. Pure; any thread.
#include <string_view>

namespace quelt::detail {

// `json` is a string as the engine's own JSON serialiser writes it ("\u0000" for NUL, "\udXXX" for a lone
// surrogate, other escapes as usual). A name with a NUL or a lone surrogate is not whole: its conversion
// to UTF-8 would stop there, leaving a shorter name that may be granted.
inline bool json_string_is_whole_name(std::string_view json) {
    while (!json.empty()) {
        if (json.front() != '\\') {
            json.remove_prefix(1);
            continue;
        }
        if (json.size() >= 6 && json[1] == 'u') {
            std::string_view unit = json.substr(2, 4);
            bool surrogate = (unit[0] == 'd' || unit[0] == 'D') &&
                             std::string_view("89abcdefABCDEF").find(unit[1]) != std::string_view::npos;
            if (unit == "0000" || surrogate) return false;
        }
        json.remove_prefix(json.size() >= 2 ? 2 : 1);
    }
    return true;
}

}  // namespace quelt::detail
