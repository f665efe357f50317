#pragma once
// Events sent to a window whose page has not started loading yet (it waits for another window's paint), held
// for that page: its first document's listeners get them as they register, in the order they were sent, as
// if the page had been listening all along. Any thread (one mutex). Pure.
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::detail {

class HeldEvents {
public:
    // At most this many events are held for a window; older ones give way to newer.
    static constexpr std::size_t kLimit = 256;

    // From now on, events sent to the window (to it by label, or to every window) are kept.
    void hold(const std::string& label);
    // The page has started loading: nothing more is kept, what was is kept for its first document.
    void stop_holding(const std::string& label);
    // The first document is gone (another committed, or the window is): what it held goes too.
    void drop(const std::string& label);

    // Keeps one sent event (its payload as the page gets it) for every holding window it is sent to: all
    // of them when `target` is empty.
    void record(std::string_view event, const std::string& payload_json,
                std::optional<std::string_view> target);
    // The event has reached the window's listeners as it was sent: what was held under its name is older
    // than what the page has now, and no later listener is handed it.
    void delivered(std::string_view label, std::string_view event);
    // Whether any window is holding now: sending costs nothing more while none is.
    bool holding_any() const;
    // Whether anything is kept for any window: delivering costs nothing more while nothing is.
    bool keeping_any() const { return kept_.load(std::memory_order_relaxed) != 0; }
    // What was held for the window under that event name, oldest first.
    std::vector<std::string> held(std::string_view label, std::string_view event) const;

private:
    struct Held {
        std::string event;
        std::string payload_json;
    };
    struct Window {
        bool holding = true;
        std::vector<Held> events;
    };

    // Sets kept_ from windows_; under mutex_.
    void count_kept();

    mutable std::mutex mutex_;
    std::atomic<std::size_t> kept_{0};  // events kept over all windows
    std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace quelt::detail
