#pragma once
// The objects pages make (menus, images, trays) as resources: each has an integer id ("rid") and belongs to
// the web view that made it. A page reaches only its own web view's resources; they are released when that
// web view starts a new document or is gone, or one by one with "plugin:resources|close". Any thread (one
// mutex; a released object is dropped outside it). Pure.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/error.hpp"

namespace quelt::detail {

// What a resource is; the kind names it in refusals ("a menu", "an image").
struct Resource {
    virtual ~Resource() = default;
    virtual std::string_view kind() const = 0;
};

// A web view holds at most this many open resources; a page that makes more is refused until it closes some.
inline constexpr std::size_t kMaxResourcesPerWebview = 4096;

class ResourceTable {
public:
    // A new id (never 0, never reused) for `object`, owned by `webview_label`.
    [[nodiscard]] Result<std::uint64_t> add(std::string webview_label, std::shared_ptr<Resource> object);
    // The resource `rid` of `webview_label`: "resource 5 is closed or was never made" when there is none,
    // "resource 5 belongs to another page" when another web view owns it.
    [[nodiscard]] Result<std::shared_ptr<Resource>> get(std::uint64_t rid,
                                                        std::string_view webview_label) const;
    // As get, and of type T: else "resource 5 is an image, not a menu".
    template <class T>
    [[nodiscard]] Result<std::shared_ptr<T>> get_as(std::uint64_t rid, std::string_view webview_label,
                                                    std::string_view wanted) const {
        auto found = get(rid, webview_label);
        if (!found) return std::unexpected(found.error());
        auto typed = std::dynamic_pointer_cast<T>(*found);
        if (!typed) return wrong_kind(rid, **found, wanted);
        return typed;
    }
    // Releases `rid`, with get's refusals.
    [[nodiscard]] Result<void> close(std::uint64_t rid, std::string_view webview_label);
    // Releases every resource of `webview_label`; the released objects are handed back (to be dropped where
    // the caller chooses, e.g. after the toolkit has let go of them).
    std::vector<std::shared_ptr<Resource>> release_owner(std::string_view webview_label);
    std::size_t count(std::string_view webview_label) const;
    // Every open resource of type T, of every web view or of `webview_label` alone, in the order made.
    template <class T>
    std::vector<std::shared_ptr<T>> all_of(
        std::optional<std::string_view> webview_label = std::nullopt) const {
        std::vector<std::shared_ptr<T>> out;
        std::lock_guard lock(mutex_);
        for (const auto& [rid, entry] : entries_)
            if (!webview_label || entry.owner == *webview_label)
                if (auto typed = std::dynamic_pointer_cast<T>(entry.object)) out.push_back(std::move(typed));
        return out;
    }

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<Resource> object;
    };
    [[nodiscard]] Result<const Entry*> find_locked(std::uint64_t rid, std::string_view webview_label) const;
    static std::unexpected<Error> wrong_kind(std::uint64_t rid, const Resource& found,
                                             std::string_view wanted);

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace quelt::detail
