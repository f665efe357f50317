#pragma once
// Who listens to which event: native listeners, and the page handlers each web view registered through
// "plugin:event|listen". Any thread (one mutex; listeners are called outside it). Pure.
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelt/app_handle.hpp"

namespace quelt::detail {

// Letters, digits, '-', '/', ':' and '_', not empty.
bool valid_event_name(std::string_view name);

struct PageDelivery {
    std::string webview_label;
    std::vector<std::uint64_t> handler_ids;  // the page-side handler ids, in registration order
};

class EventHub {
public:
    ListenerId listen(std::string event, EventListener listener);
    void unlisten(ListenerId id);
    std::vector<EventListener> native_listeners(std::string_view event) const;

    // Returns the event id the page later passes to unlisten.
    std::uint64_t page_listen(const std::string& webview_label, const std::string& event,
                              std::uint64_t handler_id);
    void page_unlisten(const std::string& webview_label, const std::string& event, std::uint64_t event_id);
    // A web view that starts a new document, or is gone, loses its registrations.
    void page_clear(const std::string& webview_label);
    // The web views (all, or the one named) with handlers for the event.
    std::vector<PageDelivery> page_targets(std::string_view event,
                                           std::optional<std::string_view> webview) const;

private:
    struct NativeEntry {
        std::string event;
        EventListener listener;
    };
    struct PageEntry {
        std::string webview_label;
        std::string event;
        std::uint64_t handler_id;
    };

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<ListenerId, NativeEntry> native_;
    std::map<std::uint64_t, PageEntry> pages_;  // by event id, so registration order is kept
};

// The payload as compact JSON text, keys in their order; invalid UTF-8 is replaced, never thrown.
std::string payload_text(const EventPayload& payload);

// The script that hands one event to the page's handlers (run in the page's main frame). `payload_json`
// is the payload_text, which the page gets unchanged.
std::string page_delivery_script(std::string_view event, const std::vector<std::uint64_t>& handler_ids,
                                 std::string_view payload_json);

}  // namespace quelt::detail
