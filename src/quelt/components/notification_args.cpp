/*
 * Reads the JSON arguments of the notification commands into typed values. Every failure is a
 * Result error from args::invalid that names the path of the first value refused, such as
 * "notifications[2].id" or "types[0].actions[1].title". Small readers check one shape each:
 * optional_text handles type, byte length, UTF-8 and NUL; required_name builds on it; notice_id
 * bounds ids; bounded_list checks that a value is an array and how long it is before any element
 * is read. read_notice is shared by notify and batch, with a prefix saying where the options sit,
 * and nothing is kept between calls.
 */
#include "components/notification_args.hpp"

#include <algorithm>
#include <utility>

#include "quelt/command_args.hpp"
#include "quelt/unicode.hpp"

namespace quelt::detail {

namespace {

using nlohmann::json;

// at("types", 2, "id") gives "types[2].id"; without a key it gives "types[2]".
std::string at(std::string_view list, std::size_t index, std::string_view key = {}) {
    std::string path = std::string(list) + "[" + std::to_string(index) + "]";
    if (!key.empty()) path += "." + std::string(key);
    return path;
}

// At the top level the prefix is empty, so the path reads "title" rather than ".title".
std::string joined(std::string_view prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
}

// A text D-Bus can carry (valid UTF-8 without NUL) of at most `max` bytes; absent or null is nullopt.
[[nodiscard]] Result<std::optional<std::string>> optional_text(const json& object, std::string_view command,
                                                               const std::string& path, std::string_view key,
                                                               std::size_t max) {
    // The checks run in the order type, size, then encoding, so an overlong string is refused for
    // its size even when it is not UTF-8; the size is in bytes, not characters.
    const auto* value = args::find(object, key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return args::invalid(command, path, "a string or null", args::kind_of(value));
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() > max)
        return args::invalid(command, path, "a string of at most " + std::to_string(max) + " bytes",
                             "a string of " + std::to_string(text.size()) + " bytes");
    if (!is_valid_utf8(text) || text.find('\0') != std::string::npos)
        return args::invalid(command, path, "valid UTF-8 text without NUL", "other bytes");
    return std::optional<std::string>{text};
}

// A non-empty name (an id or a label) of at most kMaxNoticeNameBytes.
[[nodiscard]] Result<std::string> required_name(const json& object, std::string_view command,
                                                const std::string& path, std::string_view key,
                                                bool may_be_empty = false) {
    // Presence and type are checked here first because optional_text treats absent or null as
    // nullopt; after these checks the optional dereferenced below is always set.
    const std::string expected = std::string(may_be_empty ? "a string" : "a non-empty string") +
                                 " of at most " + std::to_string(kMaxNoticeNameBytes) + " bytes";
    const auto* value = args::find(object, key);
    if (value == nullptr || !value->is_string())
        return args::invalid(command, path, expected, args::kind_of(value));
    auto text = optional_text(object, command, path, key, kMaxNoticeNameBytes);
    if (!text) return std::unexpected(text.error());
    // may_be_empty is passed for action titles and channel names only.
    if (!may_be_empty && (*text)->empty()) return args::invalid(command, path, expected, "an empty string");
    return std::move(**text);
}

[[nodiscard]] Result<std::int32_t> notice_id(const json* value, std::string_view command,
                                             const std::string& path) {
    const std::string expected = "a whole number from 0 to " + std::to_string(kMaxNoticeId);
    if (value == nullptr || !value->is_number())
        return args::invalid(command, path, expected, args::kind_of(value));
    // A negative integer read as uint64 wraps to a value above kMaxNoticeId, so this one
    // comparison refuses both ends. Once it passes, the value fits int32 and the cast below is
    // exact.
    if (!args::is_whole_number(*value) || value->get<std::uint64_t>() > std::uint64_t(kMaxNoticeId))
        return args::invalid(command, path, expected, args::shown(*value));
    return static_cast<std::int32_t>(value->get<std::int64_t>());
}

// A list of at most `max` elements, refused whole before any element is read.
// `path` names the list in the call when it is not at the top.
[[nodiscard]] Result<const json*> bounded_list(const json& object, std::string_view command,
                                               std::string_view key, std::size_t max, std::string_view what,
                                               std::string_view path = {}) {
    // Nested lists pass their full path, such as "types[0].actions", while the lookup still uses
    // the bare key. A batch of 65 is refused as "an array of 65" before its first element is
    // looked at.
    if (path.empty()) path = key;
    const std::string expected = "an array of at most " + std::to_string(max) + " " + std::string(what);
    const auto* value = args::find(object, key);
    if (value == nullptr || !value->is_array())
        return args::invalid(command, path, expected, args::kind_of(value));
    if (value->size() > max)
        return args::invalid(command, path, expected, "an array of " + std::to_string(value->size()));
    return value;
}

// One notification's options; `prefix` names where they are in the call ("" or "notifications[2]").
[[nodiscard]] Result<NoticeOptions> read_notice(const json& options, std::string_view command,
                                                std::string_view prefix) {
    NoticeOptions notice;
    // Each pair holds a field pointer, so one loop reads all three texts; an absent or null text
    // leaves its field empty.
    for (auto [key, field] : {std::pair{"title", &notice.title}, std::pair{"body", &notice.body},
                              std::pair{"icon", &notice.icon}}) {
        auto text = optional_text(options, command, joined(prefix, key), key, kMaxNoticeTextBytes);
        if (!text) return std::unexpected(text.error());
        *field = text->value_or(std::string());
    }
    // At least one of title and body must be non-empty. The error points at title and reports "an
    // empty string" when the title was given as "", and its kind otherwise.
    if (notice.title.empty() && notice.body.empty()) {
        const auto* given = args::find(options, "title");
        return args::invalid(command, joined(prefix, "title"), "a non-empty string (or a body)",
                             given && given->is_string() ? "an empty string" : args::kind_of(given));
    }
    if (!args::absent(options, "id")) {
        auto id = notice_id(args::find(options, "id"), command, joined(prefix, "id"));
        if (!id) return std::unexpected(id.error());
        notice.id = *id;
    }
    if (!args::absent(options, "actionTypeId")) {
        // The action type is checked only for shape here; whether it has been registered is not
        // looked up in this reader.
        auto type = required_name(options, command, joined(prefix, "actionTypeId"), "actionTypeId");
        if (!type) return std::unexpected(type.error());
        notice.action_type_id = std::move(*type);
    }
    return notice;
}

}  // namespace

Result<NoticeOptions> read_notify_args(const json& args, std::string_view command) {
    const auto* options = args::find(args, "options");
    // A nested "options" object, when present, is what gets read; when "options" is absent or
    // null, the fields are read from the top level of args itself. Any other kind of value is
    // refused.
    if (options != nullptr && !options->is_object() && !options->is_null())
        return args::invalid(command, "options", "an object", args::kind_of(options));
    return read_notice(options != nullptr && options->is_object() ? *options : args, command, "");
}

Result<std::vector<NoticeOptions>> read_batch_args(const json& args, std::string_view command) {
    auto list = bounded_list(args, command, "notifications", kMaxBatchNotices, "notifications");
    if (!list) return std::unexpected(list.error());
    std::vector<NoticeOptions> notices;
    // The first bad element ends the read and returns no notices, so a batch is taken whole or not
    // at all.
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const json& element = (**list)[i];
        if (!element.is_object())
            return args::invalid(command, at("notifications", i), "an object", args::kind_of(&element));
        auto notice = read_notice(element, command, at("notifications", i));
        if (!notice) return std::unexpected(notice.error());
        notices.push_back(std::move(*notice));
    }
    return notices;
}

Result<std::vector<std::int32_t>> read_notice_ids(const json& args, std::string_view command,
                                                  bool as_objects) {
    auto list = bounded_list(args, command, "notifications", kMaxActiveNotices,
                             as_objects ? "objects with an id" : "ids");
    if (!list) return std::unexpected(list.error());
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const json& element = (**list)[i];
        if (as_objects && !element.is_object())
            return args::invalid(command, at("notifications", i), "an object with an id",
                                 args::kind_of(&element));
        // In object form the error path gains ".id", such as "notifications[3].id"; in plain form
        // it is "notifications[3]".
        auto id = as_objects ? notice_id(args::find(element, "id"), command, at("notifications", i, "id"))
                             : notice_id(&element, command, at("notifications", i));
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
    }
    return ids;
}

Result<void> read_listener_args(const json& args, std::string_view command) {
    const auto* event = args::find(args, "event");
    const std::string expected = "\"" + std::string(kActionPerformed) + "\"";
    if (event == nullptr || !event->is_string())
        return args::invalid(command, "event", expected, args::kind_of(event));
    // The comparison is exact and case-sensitive; "handler" is not read here.
    if (event->get_ref<const std::string&>() != kActionPerformed)
        return args::invalid(command, "event", expected, args::shown(*event));
    return {};
}

Result<std::vector<NoticeActionType>> read_action_types(const json& args, std::string_view command) {
    auto list = bounded_list(args, command, "types", kMaxActionTypes, "action types");
    if (!list) return std::unexpected(list.error());
    std::vector<NoticeActionType> types;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const json& element = (**list)[i];
        if (!element.is_object())
            return args::invalid(command, at("types", i), "an object", args::kind_of(&element));
        auto id = required_name(element, command, at("types", i, "id"), "id");
        if (!id) return std::unexpected(id.error());
        // Ids are compared only against the types read earlier in this call; ids the catalog
        // already holds are replaced there rather than refused here.
        if (std::ranges::any_of(types, [&](const auto& type) { return type.id == *id; }))
            return args::invalid(command, at("types", i, "id"), "an id no other type of the call has",
                                 args::shown(*id));
        const std::string actions_key = at("types", i, "actions");
        // The actions list is bounded to kMaxActionsPerType, and its errors carry the full path
        // built in actions_key.
        auto actions = bounded_list(element, command, "actions", kMaxActionsPerType, "actions", actions_key);
        if (!actions) return std::unexpected(actions.error());
        NoticeActionType type{std::move(*id), {}};
        for (std::size_t j = 0; j < (*actions)->size(); ++j) {
            const json& action = (**actions)[j];
            const std::string path = at(actions_key, j);
            if (!action.is_object()) return args::invalid(command, path, "an object", args::kind_of(&action));
            auto action_id = required_name(action, command, path + ".id", "id");
            if (!action_id) return std::unexpected(action_id.error());
            // Action ids must be unique within their type but may repeat across types; titles may
            // be empty.
            if (std::ranges::any_of(type.actions, [&](const auto& a) { return a.id == *action_id; }))
                return args::invalid(command, path + ".id", "an id no other action of the type has",
                                     args::shown(*action_id));
            auto title = required_name(action, command, path + ".title", "title", true);
            if (!title) return std::unexpected(title.error());
            type.actions.push_back({std::move(*action_id), std::move(*title)});
        }
        types.push_back(std::move(type));
    }
    return types;
}

Result<nlohmann::ordered_json> read_channel(const json& args, std::string_view command) {
    // ordered_json keeps insertion order, so keys come out as id, name, the texts, the flags, then
    // the numbers, which is the order list_channels shows.
    nlohmann::ordered_json channel;
    auto id = required_name(args, command, "id", "id");
    if (!id) return std::unexpected(id.error());
    auto name = required_name(args, command, "name", "name", true);
    if (!name) return std::unexpected(name.error());
    channel["id"] = std::move(*id);
    channel["name"] = std::move(*name);
    for (const char* key : {"description", "sound", "lightColor"}) {
        auto text = optional_text(args, command, key, key, kMaxNoticeNameBytes);
        if (!text) return std::unexpected(text.error());
        // Only texts that are present and not null become keys.
        if (*text) channel[key] = std::move(**text);
    }
    for (const char* key : {"lights", "vibration"}) {
        if (args::absent(args, key)) continue;
        auto flag = args::required_bool(args, command, key);
        if (!flag) return std::unexpected(flag.error());
        channel[key] = *flag;
    }
    // Only JSON integers are accepted, so 3.0 is refused even though it is whole. An unsigned
    // value is checked only against high because it cannot fall below either low. For example,
    // visibility -1 passes, while visibility 2 is refused.
    for (auto [key, low, high] : {std::tuple{"importance", 0, 5}, std::tuple{"visibility", -1, 1}}) {
        const auto* value = args::find(args, key);
        if (value == nullptr || value->is_null()) continue;
        const std::string expected =
            "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        if (!value->is_number_integer() && !value->is_number_unsigned())
            return args::invalid(command, key, expected,
                                 value->is_number() ? args::shown(*value) : args::kind_of(value));
        if (value->is_number_unsigned()
                ? value->get<std::uint64_t>() > std::uint64_t(high)
                : value->get<std::int64_t>() < low || value->get<std::int64_t>() > high)
            return args::invalid(command, key, expected, args::shown(*value));
        // After the bounds check the value fits int64 whichever way it was stored.
        channel[key] = value->get<std::int64_t>();
    }
    return channel;
}

Result<std::string> read_channel_id(const json& args, std::string_view command) {
    return required_name(args, command, "id", "id");
}

}  // namespace quelt::detail
