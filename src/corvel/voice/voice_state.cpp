#include "voice/voice_state.hpp"

#include "quelt/unicode.hpp"

namespace corvel {

bool has_assistant_flag(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Not valid UTF-8 cannot match a flag, and trimming would not see white space in it anyway.
        if (!quelt::is_valid_utf8(args[i])) continue;
        auto trimmed = quelt::trim_white_space(args[i]);
        if (trimmed == "--asistente" || trimmed == "--assistant") return true;
    }
    return false;
}

}  // namespace corvel
