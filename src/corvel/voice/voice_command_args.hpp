#pragma once
// Reading the named arguments of the voice commands. A wrong type is refused before the body runs with a
// text that names the key and the command and says what the reader found. Pure.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

// The key must be present and hold a JSON boolean.
[[nodiscard]] quelt::Result<bool> read_bool_arg(const nlohmann::json& args, std::string_view command,
                                                std::string_view key);

// A JSON string gives the text; null, an absent key or arguments that are not an object give none.
[[nodiscard]] quelt::Result<std::optional<std::string>> read_optional_text_arg(const nlohmann::json& args,
                                                                               std::string_view command,
                                                                               std::string_view key);

// A JSON array of HitRect; null, an absent key or arguments that are not an object give the empty list.
[[nodiscard]] quelt::Result<std::vector<HitRect>> read_hit_rects_arg(const nlohmann::json& args,
                                                                     std::string_view command,
                                                                     std::string_view key);

}  // namespace corvel
