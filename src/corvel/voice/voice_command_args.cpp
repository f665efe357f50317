/*
 * Reads the named arguments of the voice commands from a JSON value, and words every refusal as
 * "invalid argument `key` of command `command`: " followed by the complaint. The boolean reader
 * insists on an object that holds the key. The text and rectangle readers treat a non-object or an
 * absent key as empty, and fail only on a present value of the wrong kind.
 */
#include "voice/voice_command_args.hpp"

#include "voice/hit_rects.hpp"

namespace corvel {

namespace {

std::unexpected<quelt::Error> invalid_argument(std::string_view command, std::string_view key,
                                               std::string_view complaint) {
    return quelt::fail("invalid argument `" + std::string(key) + "` of command `" + std::string(command) +
                       "`: " + std::string(complaint));
}

// Names the JSON kind in a complaint; for example, a string value gives "found string".
std::string found(const nlohmann::json& value) {
    return std::string("found ") + (value.is_null() ? "null" : value.type_name());
}

}  // namespace

[[nodiscard]] quelt::Result<bool> read_bool_arg(const nlohmann::json& args, std::string_view command,
                                                std::string_view key) {
    // Unlike the optional readers, a non-object is refused here; for example, an array gives
    // "expected an object of arguments, found array".
    if (!args.is_object())
        return invalid_argument(command, key, "expected an object of arguments, " + found(args));
    auto it = args.find(key);
    if (it == args.end()) return invalid_argument(command, key, "missing required key");
    // Only a JSON boolean passes, so 0, 1 or "true" are refused with the kind found.
    if (!it->is_boolean()) return invalid_argument(command, key, "expected a boolean, " + found(*it));
    return it->get<bool>();
}

[[nodiscard]] quelt::Result<std::optional<std::string>> read_optional_text_arg(const nlohmann::json& args,
                                                                               std::string_view command,
                                                                               std::string_view key) {
    if (!args.is_object()) return std::optional<std::string>{};
    auto it = args.find(key);
    // An explicit null reads the same as an absent key: no text and no error.
    if (it == args.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return invalid_argument(command, key, "expected a string or null, " + found(*it));
    return std::optional<std::string>{it->get<std::string>()};
}

[[nodiscard]] quelt::Result<std::vector<HitRect>> read_hit_rects_arg(const nlohmann::json& args,
                                                                     std::string_view command,
                                                                     std::string_view key) {
    // A non-object or an absent key gives the empty list, which voice_set_mascot_hit_rects takes
    // as switching click-through off.
    if (!args.is_object()) return std::vector<HitRect>{};
    auto it = args.find(key);
    if (it == args.end()) return std::vector<HitRect>{};
    // A present null goes to parse_hit_rects, which reads it as the empty list; for any other
    // unfit shape, its complaint is passed on after the key and command.
    auto rects = parse_hit_rects(*it);
    if (!rects) return invalid_argument(command, key, rects.error());
    return std::move(*rects);
}

}  // namespace corvel
