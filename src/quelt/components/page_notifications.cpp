/*
 * Tracks, for each web view, the notifications its page has asked for, keyed by an id the page
 * chose or the lowest free one. Each one is linked to a request serial while its send is pending
 * and to the server's id once shown. begin reserves an id and a fresh serial. The send then ends
 * in shown, which maps the server's id back to the page's id, or in failed, which frees the id
 * unless an earlier notice still holds it. closed, take and release_owner remove entries, keeping
 * pages_, by_serial_ and by_server_ in step; erase_locked does this for a single entry. A page
 * record lasts while it has entries or listeners. One mutex guards everything, and the _locked
 * helpers expect it held.
 */
#include "components/page_notifications.hpp"

namespace quelt::detail {

Result<NoticeSlot> PageNotifications::begin(const std::string& webview, std::optional<std::int32_t> id) {
    std::lock_guard lock(mutex_);
    Page& page = pages_[webview];
    // Undoes the page record that operator[] may just have created, so a refused call leaves no
    // empty page behind.
    auto full = [&] {
        if (page.entries.empty() && page.listeners == 0) pages_.erase(webview);
        return fail("this page shows " + std::to_string(kMaxActiveNotices) +
                    " notifications already; cancel some first");
    };
    if (!id) {
        // Finds the lowest free id from 1 by walking taken ids in order. With 1, 2 and 4 taken,
        // `free` rises to 3 and the walk stops at 4.
        std::int32_t free = 1;
        for (const auto& [taken, entry] : page.entries)
            if (taken == free)
                ++free;
            else if (taken > free)
                break;
        id = free;
    }
    auto entry = page.entries.find(*id);
    // Reusing an id already present never counts against kMaxActiveNotices; only a new id needs
    // room.
    if (entry == page.entries.end()) {
        if (page.entries.size() >= kMaxActiveNotices) return full();
        entry = page.entries.emplace(*id, Entry{}).first;
    }
    // A newer begin on the same id replaces an unfinished send. The old serial is dropped, so a
    // late shown or failed for it finds nothing.
    if (entry->second.pending_serial != 0) by_serial_.erase(entry->second.pending_serial);
    const std::uint64_t serial = next_serial_++;
    entry->second.pending_serial = serial;
    by_serial_.emplace(serial, Key{webview, *id});
    // The slot carries the server id already shown under this page id, or 0 if there is none.
    return NoticeSlot{serial, *id, entry->second.server_id};
}

bool PageNotifications::shown(std::uint64_t serial, std::uint32_t server_id, std::string title,
                              std::string body) {
    std::lock_guard lock(mutex_);
    auto wanted = by_serial_.find(serial);
    if (wanted == by_serial_.end()) return false;
    const Key key = wanted->second;
    by_serial_.erase(wanted);
    auto found = locate_locked(key);
    // Returns false when the entry is gone or has been begun again since, because the serial no
    // longer matches.
    if (!found || found->second->second.pending_serial != serial) return false;
    Entry& shown = found->second->second;
    // A server id different from the one held drops the old mapping, so by_server_ never has two
    // ids pointing at one entry.
    if (shown.server_id != 0 && shown.server_id != server_id) by_server_.erase(shown.server_id);
    shown.server_id = server_id;
    shown.pending_serial = 0;
    shown.title = std::move(title);
    shown.body = std::move(body);
    by_server_[server_id] = key;
    return true;
}

void PageNotifications::failed(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    auto wanted = by_serial_.find(serial);
    if (wanted == by_serial_.end()) return;
    const Key key = wanted->second;
    by_serial_.erase(wanted);
    auto found = locate_locked(key);
    if (!found || found->second->second.pending_serial != serial) return;
    auto [page, entry] = *found;
    entry->second.pending_serial = 0;
    // An id that never reached the server is freed; one still showing an earlier notice keeps its
    // entry.
    if (entry->second.server_id == 0) erase_locked(page, entry);
}

std::optional<std::pair<PageNotifications::PageIt, PageNotifications::EntryIt>>
PageNotifications::locate_locked(const Key& key) {
    auto page = pages_.find(key.first);
    if (page == pages_.end()) return std::nullopt;
    auto entry = page->second.entries.find(key.second);
    if (entry == page->second.entries.end()) return std::nullopt;
    return std::pair{page, entry};
}

void PageNotifications::erase_locked(PageIt page, EntryIt entry) {
    if (entry->second.server_id != 0) by_server_.erase(entry->second.server_id);
    if (entry->second.pending_serial != 0) by_serial_.erase(entry->second.pending_serial);
    page->second.entries.erase(entry);
    // The page record goes only when both its entries and its listeners are gone.
    if (page->second.entries.empty() && page->second.listeners == 0) pages_.erase(page);
}

std::vector<std::uint32_t> PageNotifications::take(const std::string& webview,
                                                   std::span<const std::int32_t> ids) {
    std::vector<std::uint32_t> server_ids;
    std::lock_guard lock(mutex_);
    for (std::int32_t id : ids) {
        auto page = pages_.find(webview);
        // break rather than continue: erase_locked may have removed the page along with its last
        // entry, and later ids could not be found anyway.
        if (page == pages_.end()) break;
        auto entry = page->second.entries.find(id);
        if (entry == page->second.entries.end()) continue;
        if (entry->second.server_id != 0) server_ids.push_back(entry->second.server_id);
        erase_locked(page, entry);
    }
    return server_ids;
}

std::vector<ActiveNotice> PageNotifications::active(const std::string& webview) const {
    std::vector<ActiveNotice> out;
    std::lock_guard lock(mutex_);
    auto page = pages_.find(webview);
    if (page == pages_.end()) return out;
    for (const auto& [id, entry] : page->second.entries)
        if (entry.server_id != 0) out.push_back({id, entry.title, entry.body});
    return out;
}

std::optional<NoticeOwner> PageNotifications::owner_of(std::uint32_t server_id) const {
    std::lock_guard lock(mutex_);
    auto found = by_server_.find(server_id);
    if (found == by_server_.end()) return std::nullopt;
    return NoticeOwner{found->second.first, found->second.second};
}

void PageNotifications::closed(std::uint32_t server_id) {
    std::lock_guard lock(mutex_);
    auto found = by_server_.find(server_id);
    if (found == by_server_.end()) return;
    const Key key = found->second;
    by_server_.erase(found);
    auto located = locate_locked(key);
    if (!located) return;
    auto [page, entry] = *located;
    entry->second.server_id = 0;
    // A replacement on its way keeps the id reserved; it becomes active when the server names it.
    if (entry->second.pending_serial == 0) erase_locked(page, entry);
}

std::vector<std::uint32_t> PageNotifications::release_owner(const std::string& webview) {
    std::vector<std::uint32_t> server_ids;
    std::lock_guard lock(mutex_);
    auto page = pages_.find(webview);
    if (page == pages_.end()) return server_ids;
    // Clears both indexes for every entry, then drops the whole page, listener count included.
    for (const auto& [id, entry] : page->second.entries) {
        if (entry.server_id != 0) {
            server_ids.push_back(entry.server_id);
            by_server_.erase(entry.server_id);
        }
        if (entry.pending_serial != 0) by_serial_.erase(entry.pending_serial);
    }
    pages_.erase(page);
    return server_ids;
}

Result<std::uint64_t> PageNotifications::add_listener(const std::string& webview) {
    std::lock_guard lock(mutex_);
    // Creates the page record if needed, so listeners keep a page alive even with no entries.
    Page& page = pages_[webview];
    if (page.listeners >= kMaxNoticeListeners)
        return fail("this page has " + std::to_string(kMaxNoticeListeners) +
                    " notification listeners already");
    ++page.listeners;
    // Listener ids come from one counter shared by all pages.
    return next_listener_++;
}

bool PageNotifications::listens(const std::string& webview) const {
    std::lock_guard lock(mutex_);
    auto page = pages_.find(webview);
    return page != pages_.end() && page->second.listeners > 0;
}

}  // namespace quelt::detail
