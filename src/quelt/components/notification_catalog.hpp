#pragma once
// What the application's pages declare for their notifications, kept for the application's life: action
// types (the buttons "notify" shows for an "actionTypeId") and channels (kept so that pages can list them; a
// desktop notification server has no channels, so they change nothing on screen). Bounded by kMaxActionTypes
// and kMaxChannels. Any thread (one mutex). Pure.
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/notification_args.hpp"
#include "quelt/error.hpp"

namespace quelt::detail {

class NotificationCatalog {
public:
    // Each type replaces the one with its id; refused whole when the application would keep more than
    // kMaxActionTypes.
    [[nodiscard]] Result<void> register_action_types(std::vector<NoticeActionType> types);
    std::optional<std::vector<NoticeAction>> actions_of(std::string_view type_id) const;

    // Replaces the channel with its id, else adds it (refused past kMaxChannels).
    [[nodiscard]] Result<void> create_channel(nlohmann::ordered_json channel);
    // Nothing happens for an id no channel has.
    void delete_channel(std::string_view id);
    // In the order they were made.
    nlohmann::ordered_json channels() const;

private:
    mutable std::mutex mutex_;
    std::vector<NoticeActionType> types_;
    std::vector<nlohmann::ordered_json> channels_;
};

}  // namespace quelt::detail
