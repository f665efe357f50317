/*
 * Keeps the pages' resources in one map by rid under a single mutex, with the owning web view's
 * label beside each object. Every lookup goes through find_locked, which tells a missing rid apart
 * from one another page owns, so a page reaches only its own objects. Removal moves each object
 * out before erasing it. It goes to a local or to the caller, so its destructor runs after the
 * lock is let go.
 */
#include "components/resource_table.hpp"

#include <algorithm>

namespace quelt::detail {

Result<std::uint64_t> ResourceTable::add(std::string webview_label, std::shared_ptr<Resource> object) {
    std::lock_guard lock(mutex_);
    // The per-page limit is counted by scanning every entry, so adding takes time linear in all
    // open resources.
    const auto owned =
        static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
            return entry.second.owner == webview_label;
        }));
    if (owned >= kMaxResourcesPerWebview)
        return fail("this page holds " + std::to_string(kMaxResourcesPerWebview) +
                    " resources already; close some first");
    // next_id_ only grows, so a closed rid is never handed out again and a stale rid is refused as
    // closed.
    const std::uint64_t rid = next_id_++;
    entries_.emplace(rid, Entry{std::move(webview_label), std::move(object)});
    return rid;
}

Result<const ResourceTable::Entry*> ResourceTable::find_locked(std::uint64_t rid,
                                                               std::string_view webview_label) const {
    auto it = entries_.find(rid);
    if (it == entries_.end()) return fail("resource " + std::to_string(rid) + " is closed or was never made");
    if (it->second.owner != webview_label)
        return fail("resource " + std::to_string(rid) + " belongs to another page");
    return &it->second;
}

Result<std::shared_ptr<Resource>> ResourceTable::get(std::uint64_t rid,
                                                     std::string_view webview_label) const {
    std::lock_guard lock(mutex_);
    auto entry = find_locked(rid, webview_label);
    if (!entry) return std::unexpected(entry.error());
    return (*entry)->object;
}

Result<void> ResourceTable::close(std::uint64_t rid, std::string_view webview_label) {
    // Declared before the lock, so it is destroyed after the lock is released: the resource's
    // destructor never runs under mutex_.
    std::shared_ptr<Resource> released;
    std::lock_guard lock(mutex_);
    auto entry = find_locked(rid, webview_label);
    if (!entry) return std::unexpected(entry.error());
    released = std::move(entries_.at(rid).object);
    entries_.erase(rid);
    return {};
}

std::vector<std::shared_ptr<Resource>> ResourceTable::release_owner(std::string_view webview_label) {
    std::vector<std::shared_ptr<Resource>> released;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.owner == webview_label) {
            released.push_back(std::move(it->second.object));
            // erase answers the next iterator, which keeps the loop valid while it removes
            // entries.
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

std::size_t ResourceTable::count(std::string_view webview_label) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return entry.second.owner == webview_label;
    }));
}

std::unexpected<Error> ResourceTable::wrong_kind(std::uint64_t rid, const Resource& found,
                                                 std::string_view wanted) {
    return fail("resource " + std::to_string(rid) + " is " + std::string(found.kind()) + ", not " +
                std::string(wanted));
}

}  // namespace quelt::detail
