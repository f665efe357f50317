#pragma once
// Reading a page command's named arguments, for the framework's components and the application alike.
// Every refusal has one text, naming the argument and the command and saying what was expected and what was
// found:
//   invalid argument "paths" of command "join": expected an array of strings, found a string
// The page's call is rejected with that text. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/command.hpp"
#include "quelt/error.hpp"

namespace quelt::args {

// The refusal of `key`, with what the reader expected and what it found.
[[nodiscard]] std::unexpected<Error> invalid(std::string_view command, std::string_view key,
                                             std::string_view expected, std::string_view found);
// The refusal of `key` with a reader's own complaint, which names what it expected and what it found.
[[nodiscard]] std::unexpected<Error> invalid_with(std::string_view command, std::string_view key,
                                                  std::string_view complaint);

// How a refusal names what it found: "nothing" for an absent key, "null", "a boolean", "a number",
// "a string", "an array", "an object".
std::string kind_of(const nlohmann::json* value);
// A refused value itself, as JSON ("-1", "\"bogus\""), where its kind alone would not say what is wrong.
std::string shown(const nlohmann::json& value);

// The value of `key`, or nullptr when it is absent or the arguments are not an object.
const nlohmann::json* find(const nlohmann::json& args, std::string_view key);
// Absent or null.
bool absent(const nlohmann::json& args, std::string_view key);
// A JSON integer of at least 0 (whether it was read as signed or unsigned).
bool is_whole_number(const nlohmann::json& value);

// Present and a string.
[[nodiscard]] Result<std::string> required_string(const nlohmann::json& args, std::string_view command,
                                                  std::string_view key);
// Absent or null (or arguments that are not an object): nullopt; a string: its value.
[[nodiscard]] Result<std::optional<std::string>> optional_string(const nlohmann::json& args,
                                                                 std::string_view command,
                                                                 std::string_view key);
// As above, reading only that member of the call's arguments (read_member below).
[[nodiscard]] Result<std::optional<std::string>> optional_member_string(const CommandArgs& args,
                                                                        std::string_view command,
                                                                        std::string_view key);
// Present and an array of strings.
[[nodiscard]] Result<std::vector<std::string>> required_strings(const nlohmann::json& args,
                                                                std::string_view command,
                                                                std::string_view key);
// Present and a JSON number.
[[nodiscard]] Result<double> required_number(const nlohmann::json& args, std::string_view command,
                                             std::string_view key);
// Present and a JSON boolean.
[[nodiscard]] Result<bool> required_bool(const nlohmann::json& args, std::string_view command,
                                         std::string_view key);
// Present and a whole number that fits an unsigned 64-bit value.
[[nodiscard]] Result<std::uint64_t> required_id(const nlohmann::json& args, std::string_view command,
                                                std::string_view key);

// Reading one top-level member of a call's arguments without reading the whole: from the text, as far as
// the member goes and no further (or from the value, when the arguments have been read already, which
// hands every value over whole). From the text each value is read whole, but never one of more than
// `max_values` JSON values (containers and scalars each count one), so a page's huge list costs no more
// than its first elements.
struct MemberVisitor {
    // The member's value when it is not an array. Not called when the member is absent.
    std::function<bool(const nlohmann::json& value)> value;
    // Each element of an array member, in order; false stops the reading there.
    std::function<bool(const nlohmann::json& element)> element;
    std::size_t max_values = 1024;
};

enum class MemberRead {
    done,       // absent (or the arguments are not an object), or read to its end
    stopped,    // a visitor answered false; nothing after that value was read
    too_large,  // the value, or one element, holds more than max_values values; `kind` says which
    not_json,   // the text is not JSON before the member's end; `error` says where
};

// NOLINTNEXTLINE(bugprone-exception-escape): as any holder of an nlohmann::json value
struct MemberOutcome {
    MemberRead read = MemberRead::done;
    bool present = false;
    nlohmann::json::value_t member_kind =
        nlohmann::json::value_t::null;  // when present: the member's own kind
    bool in_element = false;            // too_large: an element was; else the member's value itself
    nlohmann::json::value_t kind = nlohmann::json::value_t::null;  // too_large: what the oversized value is
    std::string error;                                             // not_json: the reader's message
    nlohmann::json partial;  // too_large: the oversized value as far as it was read, in document order
};

// Of duplicate keys the first counts when reading from the text, the last when reading from a read value;
// a page's JSON.stringify never makes duplicates. Any thread.
MemberOutcome read_member(const CommandArgs& args, std::string_view key, const MemberVisitor& visitor);

}  // namespace quelt::args
