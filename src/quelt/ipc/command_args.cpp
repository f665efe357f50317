#include "quelt/command_args.hpp"

namespace quelt::args {

std::unexpected<Error> invalid_with(std::string_view command, std::string_view key,
                                    std::string_view complaint) {
    return fail("invalid argument \"" + std::string(key) + "\" of command \"" + std::string(command) +
                "\": " + std::string(complaint));
}

std::unexpected<Error> invalid(std::string_view command, std::string_view key, std::string_view expected,
                               std::string_view found) {
    return invalid_with(command, key, "expected " + std::string(expected) + ", found " + std::string(found));
}

std::string kind_of(const nlohmann::json* value) {
    if (value == nullptr) return "nothing";
    switch (value->type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        default:
            return "raw bytes";
    }
}

std::string shown(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

bool absent(const nlohmann::json& args, std::string_view key) {
    const auto* value = find(args, key);
    return value == nullptr || value->is_null();
}

bool is_whole_number(const nlohmann::json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Result<std::string> required_string(const nlohmann::json& args, std::string_view command,
                                    std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_string()) return invalid(command, key, "a string", kind_of(value));
    return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const nlohmann::json& args, std::string_view command,
                                                   std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return invalid(command, key, "a string or null", kind_of(value));
    return std::optional<std::string>{value->get<std::string>()};
}

Result<std::vector<std::string>> required_strings(const nlohmann::json& args, std::string_view command,
                                                  std::string_view key) {
    constexpr std::string_view expected = "an array of strings";
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_array()) return invalid(command, key, expected, kind_of(value));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) return invalid(command, key, expected, "an array holding " + kind_of(&item));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<double> required_number(const nlohmann::json& args, std::string_view command, std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_number()) return invalid(command, key, "a number", kind_of(value));
    return value->get<double>();
}

Result<bool> required_bool(const nlohmann::json& args, std::string_view command, std::string_view key) {
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_boolean()) return invalid(command, key, "a boolean", kind_of(value));
    return value->get<bool>();
}

Result<std::uint64_t> required_id(const nlohmann::json& args, std::string_view command,
                                  std::string_view key) {
    constexpr std::string_view expected = "a whole number of at least 0";
    const auto* value = find(args, key);
    if (value == nullptr || !value->is_number()) return invalid(command, key, expected, kind_of(value));
    if (!is_whole_number(*value)) return invalid(command, key, expected, shown(*value));
    return value->get<std::uint64_t>();
}

}  // namespace quelt::args
