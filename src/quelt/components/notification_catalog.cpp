/*
 * Keeps the action types and channels that the application has registered, shared across calls and
 * guarded by mutex_, which each method holds for its whole body. Types and channels are matched by
 * id: a known id is replaced in place and an unknown one is appended, up to kMaxActionTypes and
 * kMaxChannels. Channels are stored as the ordered JSON objects that read_channel produced and are
 * compared by their "id" member.
 */
#include "components/notification_catalog.hpp"

#include <algorithm>

namespace quelt::detail {

Result<void> NotificationCatalog::register_action_types(std::vector<NoticeActionType> types) {
    std::lock_guard lock(mutex_);
    // Only ids new to the catalog count toward the limit, and the limit is checked before anything
    // changes. For example, with 60 kept, a call of 10 types of which 6 are already kept adds 4
    // and makes 64, which is accepted.
    const auto added = static_cast<std::size_t>(std::ranges::count_if(types, [&](const auto& type) {
        return std::ranges::none_of(types_, [&](const auto& kept) { return kept.id == type.id; });
    }));
    if (types_.size() + added > kMaxActionTypes)
        return fail("the application keeps " + std::to_string(kMaxActionTypes) +
                    " action types at most; this call would make " + std::to_string(types_.size() + added));
    for (auto& type : types) {
        auto kept = std::ranges::find(types_, type.id, &NoticeActionType::id);
        if (kept != types_.end())
            *kept = std::move(type);
        else
            types_.push_back(std::move(type));
    }
    return {};
}

std::optional<std::vector<NoticeAction>> NotificationCatalog::actions_of(std::string_view type_id) const {
    std::lock_guard lock(mutex_);
    auto kept = std::ranges::find(types_, type_id, &NoticeActionType::id);
    if (kept == types_.end()) return std::nullopt;
    // A copy is returned, so the caller can use the actions after the lock is released.
    return kept->actions;
}

Result<void> NotificationCatalog::create_channel(nlohmann::ordered_json channel) {
    std::lock_guard lock(mutex_);
    auto same =
        std::ranges::find_if(channels_, [&](const auto& kept) { return kept["id"] == channel["id"]; });
    // Replacing an existing channel succeeds even when the catalog is at its limit.
    if (same != channels_.end()) {
        *same = std::move(channel);
        return {};
    }
    if (channels_.size() >= kMaxChannels)
        return fail("the application keeps " + std::to_string(kMaxChannels) +
                    " channels at most; delete some first");
    channels_.push_back(std::move(channel));
    return {};
}

void NotificationCatalog::delete_channel(std::string_view id) {
    std::lock_guard lock(mutex_);
    // Deleting an id that is not kept does nothing.
    std::erase_if(channels_, [&](const auto& kept) { return kept["id"] == id; });
}

nlohmann::ordered_json NotificationCatalog::channels() const {
    std::lock_guard lock(mutex_);
    auto list = nlohmann::ordered_json::array();
    for (const auto& channel : channels_) list.push_back(channel);
    return list;
}

}  // namespace quelt::detail
