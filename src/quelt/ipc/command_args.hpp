#pragma once
// Reading a page command's arguments. Each reader throws std::invalid_argument with a text that names the
// command and the argument ("command join: argument \"paths\" must be an array of strings"); the command
// transport turns that into the call's error. Pure; any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::args {

// The text every reader throws: command <command>: argument "<key>" must be <what>.
std::string invalid_text(std::string_view command, std::string_view key, std::string_view what);

// Present and a string.
std::string required_string(const nlohmann::json& args, std::string_view command, std::string_view key);
// Absent or null: nullopt; a string: its value; anything else throws.
std::optional<std::string> optional_string(const nlohmann::json& args, std::string_view command,
                                           std::string_view key);
// Present and an array of strings.
std::vector<std::string> required_strings(const nlohmann::json& args, std::string_view command,
                                          std::string_view key);
// A JSON integer of at least 0 (whether it was read as signed or unsigned).
bool is_whole_number(const nlohmann::json& value);
// Present and a whole number that fits an unsigned 64-bit value.
std::uint64_t required_id(const nlohmann::json& args, std::string_view command, std::string_view key);
// Absent or null.
bool absent(const nlohmann::json& args, std::string_view key);

}  // namespace quelt::args
