/*
 * Keeps native and page event listeners in two maps under one mutex, both drawing ids from one
 * counter, and builds the script that hands an event to a page. native_listeners and page_targets
 * return copies, so callers can run listeners or scripts after the lock is released. page_targets
 * groups page registrations by web view. page_delivery_script turns one such group, plus the
 * payload_text, into a call on the page's internal deliver function.
 */
#include "core/event_hub.hpp"

#include <algorithm>

namespace quelt::detail {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

ListenerId EventHub::listen(std::string event, EventListener listener) {
    std::lock_guard lock(mutex_);
    // Native and page registrations share this counter, so no id appears in both maps.
    ListenerId id = next_id_++;
    native_.emplace(id, NativeEntry{std::move(event), std::move(listener)});
    return id;
}

void EventHub::unlisten(ListenerId id) {
    std::lock_guard lock(mutex_);
    native_.erase(id);
}

// The matching listeners are copied out, so they are called without holding mutex_.
std::vector<EventListener> EventHub::native_listeners(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<EventListener> out;
    for (const auto& [id, entry] : native_)
        if (entry.event == event) out.push_back(entry.listener);
    return out;
}

std::uint64_t EventHub::page_listen(const std::string& webview_label, const std::string& event,
                                    std::uint64_t handler_id) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_id_++;
    pages_.emplace(id, PageEntry{webview_label, event, handler_id});
    return id;
}

void EventHub::page_unlisten(const std::string& webview_label, const std::string& event,
                             std::uint64_t event_id) {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(event_id);
    // Label and event must match too. An id from another web view or event is silently ignored.
    if (it != pages_.end() && it->second.webview_label == webview_label && it->second.event == event)
        pages_.erase(it);
}

void EventHub::page_clear(const std::string& webview_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(pages_, [&](const auto& item) { return item.second.webview_label == webview_label; });
}

std::vector<PageDelivery> EventHub::page_targets(std::string_view event,
                                                 std::optional<std::string_view> webview) const {
    std::lock_guard lock(mutex_);
    std::vector<PageDelivery> out;
    // Walking pages_ in id order keeps each web view's handler ids in registration order. For
    // example, ids 1 (view a, h1), 2 (b, h2), 3 (a, h3) give a: [h1, h3] and b: [h2].
    for (const auto& [id, entry] : pages_) {
        if (entry.event != event) continue;
        if (webview && entry.webview_label != *webview) continue;
        // Web views appear in the output in the order of their first matching registration.
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const PageDelivery& d) { return d.webview_label == entry.webview_label; });
        if (it == out.end()) it = out.insert(out.end(), PageDelivery{entry.webview_label, {}});
        it->handler_ids.push_back(entry.handler_id);
    }
    return out;
}

std::string payload_text(const EventPayload& payload) {
    // ASCII output escapes everything that could end the string or the script (U+2028 and U+2029
    // included); the replace mode keeps invalid UTF-8 from throwing.
    return payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The guard on __QUELT_INTERNALS__ makes the script a no-op in a page where the internals are not
// installed.
std::string page_delivery_script(std::string_view event, const std::vector<std::uint64_t>& handler_ids,
                                 std::string_view payload_json) {
    nlohmann::json ids = handler_ids;
    // The name is dumped as an ASCII JSON string, so quotes and non-ASCII characters in it become
    // escapes inside the script.
    const std::string name = nlohmann::json(std::string(event)).dump(-1, ' ', true);
    // ASCII JSON is a script literal as it stands, and a script object keeps its keys in written order.
    return "window.__QUELT_INTERNALS__&&window.__QUELT_INTERNALS__.__deliver(" + ids.dump() +
           ",{\"event\":" + name + ",\"payload\":" + std::string(payload_json) + "});";
}

}  // namespace quelt::detail
