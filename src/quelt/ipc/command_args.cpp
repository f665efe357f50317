/*
 * Readers for a command's JSON arguments, each throwing invalid_argument with the invalid_text
 * message. They share find, which treats non-object arguments the same as a missing key.
 */
#include "ipc/command_args.hpp"

#include <stdexcept>

namespace quelt::args {

namespace {

// When args is not an object (an array, say, or null), every key counts as missing rather than
// raising an error.
const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

// A non-negative integer may be stored as either signed or unsigned JSON, so the signed case is
// checked for >= 0. For example, -1 is refused, and so is 3.0, since a float is not an integer.
bool is_whole_number(const nlohmann::json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::string invalid_text(std::string_view command, std::string_view key, std::string_view what) {
    return "command " + std::string(command) + ": argument \"" + std::string(key) + "\" must be " +
           std::string(what);
}

std::string required_string(const nlohmann::json& args, std::string_view command, std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_string())
        throw std::invalid_argument(invalid_text(command, key, "a string"));
    return value->get<std::string>();
}

// Null counts as absent; only a present value that is not a string throws.
std::optional<std::string> optional_string(const nlohmann::json& args, std::string_view command,
                                           std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw std::invalid_argument(invalid_text(command, key, "a string or absent"));
    return value->get<std::string>();
}

// An empty array gives an empty vector. A single non-string item makes the whole argument throw.
std::vector<std::string> required_strings(const nlohmann::json& args, std::string_view command,
                                          std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_array())
        throw std::invalid_argument(invalid_text(command, key, "an array of strings"));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) throw std::invalid_argument(invalid_text(command, key, "an array of strings"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::uint64_t required_id(const nlohmann::json& args, std::string_view command, std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || !is_whole_number(*value))
        throw std::invalid_argument(invalid_text(command, key, "a whole number of at least 0"));
    // is_whole_number has ruled out negative and non-integer values, so reading the value as
    // uint64 cannot wrap.
    return value->get<std::uint64_t>();
}

bool absent(const nlohmann::json& args, std::string_view key) {
    const auto* value = find(args, key);
    return value == nullptr || value->is_null();
}

}  // namespace quelt::args
