#pragma once
// Reading the arguments of the notification commands ("plugin:notification|…"). A list longer than its bound
// is refused before any element is read, and a reader stops at the first element it cannot take, so a bad
// call changes nothing. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::detail {

inline constexpr std::size_t kMaxNoticeTextBytes = 64 * 1024;  // a title, a body or an icon
inline constexpr std::size_t kMaxNoticeNameBytes = 1024;       // an id or a label of an action or channel
inline constexpr std::size_t kMaxActiveNotices = 256;          // notifications one page has showing
inline constexpr std::size_t kMaxBatchNotices = 64;            // notifications of one "batch"
inline constexpr std::size_t kMaxActionTypes = 64;             // action types the application keeps
inline constexpr std::size_t kMaxActionsPerType = 8;           // buttons of one notification
inline constexpr std::size_t kMaxChannels = 64;                // channels the application keeps
inline constexpr std::int64_t kMaxNoticeId = 2147483647;       // ids are 32-bit signed numbers of at least 0

// The one event a page may register a listener for.
inline constexpr std::string_view kActionPerformed = "actionPerformed";

// One notification as a page asks for it.
struct NoticeOptions {
    std::string title;
    std::string body;
    std::string icon;                           // an icon name or file; empty: the default window icon
    std::optional<std::int32_t> id;             // the page's own id; unset: the lowest id it has free
    std::optional<std::string> action_type_id;  // the buttons: a registered action type
};

struct NoticeAction {
    std::string id;
    std::string title;
};

struct NoticeActionType {
    std::string id;
    std::vector<NoticeAction> actions;
};

// notify and show: {title, body, icon, id, actionTypeId}, directly or inside "options"; a title or a body.
[[nodiscard]] Result<NoticeOptions> read_notify_args(const nlohmann::json& args, std::string_view command);
// batch: {"notifications": [options, ...]}, at most kMaxBatchNotices, each read as notify reads its own.
[[nodiscard]] Result<std::vector<NoticeOptions>> read_batch_args(const nlohmann::json& args,
                                                                 std::string_view command);
// cancel: {"notifications": [id, ...]}; remove_active: {"notifications": [{"id"}, ...]} (`as_objects`).
// At most kMaxActiveNotices ids.
[[nodiscard]] Result<std::vector<std::int32_t>> read_notice_ids(const nlohmann::json& args,
                                                                std::string_view command, bool as_objects);
// register_listener: {"event": "actionPerformed", "handler"?}.
[[nodiscard]] Result<void> read_listener_args(const nlohmann::json& args, std::string_view command);
// register_action_types: {"types": [{"id", "actions": [{"id", "title"}, ...]}, ...]}; ids unique within
// the call and action ids unique within their type.
[[nodiscard]] Result<std::vector<NoticeActionType>> read_action_types(const nlohmann::json& args,
                                                                      std::string_view command);
// create_channel: {"id", "name", "description"?, "sound"?, "lights"?, "lightColor"?, "vibration"?,
// "importance"? (0 to 5), "visibility"? (-1 to 1)}; answers the channel as list_channels shows it (the keys
// given, in the order of this list; unknown keys are left out).
[[nodiscard]] Result<nlohmann::ordered_json> read_channel(const nlohmann::json& args,
                                                          std::string_view command);
// delete_channel: {"id"}.
[[nodiscard]] Result<std::string> read_channel_id(const nlohmann::json& args, std::string_view command);

}  // namespace quelt::detail
