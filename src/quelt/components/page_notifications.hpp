#pragma once
// The notifications pages have showing, by the web view whose page made them: each under the page's own id
// (its namespace; another page's ids are not seen) and the notification server's id, which the server's
// signals name. A page that navigates away or whose window goes is released whole. Also which pages listen
// for clicked actions. Bounded: kMaxActiveNotices a page, kMaxNoticeListeners listeners a page. Any thread
// (one mutex, never held while calling out). Pure.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "components/notification_args.hpp"
#include "quelt/error.hpp"

namespace quelt::detail {

inline constexpr std::size_t kMaxNoticeListeners = 64;

struct ActiveNotice {
    std::int32_t id = 0;
    std::string title;
    std::string body;
};

// A notification about to be shown: what to tell the server, and what names it until the server answers.
struct NoticeSlot {
    std::uint64_t serial = 0;
    std::int32_t id = 0;
    std::uint32_t replaces = 0;  // the server's id of the page's notification with that id, 0 for none
};

// Who made a notification the server names.
struct NoticeOwner {
    std::string webview;
    std::int32_t id = 0;
};

class PageNotifications {
public:
    // Reserves the page's id (the given one, or the lowest it has free) for a notification about to be shown.
    // A given id that is showing is replaced by the new one. Refused when the page has kMaxActiveNotices
    // showing or waiting for the server.
    [[nodiscard]] Result<NoticeSlot> begin(const std::string& webview, std::optional<std::int32_t> id);
    // The server showed the slot's notification under `server_id`: it is active from now. False when the slot
    // is no longer wanted (its page is gone, or it was cancelled meanwhile): the caller closes it again.
    bool shown(std::uint64_t serial, std::uint32_t server_id, std::string title, std::string body);
    // The server refused it: a new id is free again, a replaced notification stays as it was.
    void failed(std::uint64_t serial);
    // Of `ids`, those the page has showing leave it at once; answers their server ids, to be closed. Ids the
    // page does not have (never made, closed, or another page's) are skipped. A notification still waiting
    // for the server is dropped too, and closed once the server names it (shown answers false).
    std::vector<std::uint32_t> take(const std::string& webview, std::span<const std::int32_t> ids);
    // The page's notifications showing, by id.
    std::vector<ActiveNotice> active(const std::string& webview) const;
    // Who made the notification `server_id`, while it is showing.
    std::optional<NoticeOwner> owner_of(std::uint32_t server_id) const;
    // The server closed `server_id` (expired, dismissed, or closed by us).
    void closed(std::uint32_t server_id);
    // The page of `webview` is gone: forgets its notifications and listeners; answers the server ids it had
    // showing.
    std::vector<std::uint32_t> release_owner(const std::string& webview);

    // A new listener id (never 0) for the page's "actionPerformed"; bounded by kMaxNoticeListeners.
    [[nodiscard]] Result<std::uint64_t> add_listener(const std::string& webview);
    bool listens(const std::string& webview) const;

private:
    struct Entry {
        std::uint32_t server_id = 0;       // 0: not shown yet
        std::uint64_t pending_serial = 0;  // set while a notify for this id waits for the server
        std::string title;
        std::string body;
    };
    struct Page {
        std::map<std::int32_t, Entry> entries;
        std::size_t listeners = 0;
    };
    using Key = std::pair<std::string, std::int32_t>;

    using PageIt = std::map<std::string, Page>::iterator;
    using EntryIt = std::map<std::int32_t, Entry>::iterator;
    // The page and entry `key` names, when both are still there.
    std::optional<std::pair<PageIt, EntryIt>> locate_locked(const Key& key);
    void erase_locked(PageIt page, EntryIt entry);

    mutable std::mutex mutex_;
    std::uint64_t next_serial_ = 1;
    std::uint64_t next_listener_ = 1;
    std::map<std::string, Page> pages_;
    std::map<std::uint32_t, Key> by_server_;
    std::map<std::uint64_t, Key> by_serial_;
};

}  // namespace quelt::detail
