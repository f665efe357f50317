/*
 * Holds events per window label in a map under one mutex. hold starts keeping, record appends,
 * stop_holding freezes the list, delivered and drop discard, and held reads back by event name.
 * Each change to the lists refreshes an atomic total through count_kept, so keeping_any reads
 * without the lock.
 */
#include "core/held_events.hpp"

namespace quelt::detail {

void HeldEvents::hold(const std::string& label) {
    std::lock_guard lock(mutex_);
    // Holding a label again starts it over with an empty list, discarding whatever it held before.
    windows_[label] = Window{};
    count_kept();
}

void HeldEvents::stop_holding(const std::string& label) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) it->second.holding = false;
}

void HeldEvents::drop(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    count_kept();
}

void HeldEvents::record(std::string_view event, const std::string& payload_json,
                        std::optional<std::string_view> target) {
    std::lock_guard lock(mutex_);
    for (auto& [label, window] : windows_) {
        if (!window.holding || (target && *target != label)) continue;
        // At kLimit the oldest event is removed first, so the 257th event pushes out the first.
        if (window.events.size() == kLimit) window.events.erase(window.events.begin());
        window.events.push_back(Held{std::string(event), payload_json});
    }
    count_kept();
}

void HeldEvents::delivered(std::string_view label, std::string_view event) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Every held event of that name is removed, not just the oldest. kept_ is recounted only when
    // something was actually removed.
    if (std::erase_if(it->second.events, [&](const Held& held) { return held.event == event; }) != 0)
        count_kept();
}

void HeldEvents::count_kept() {
    std::size_t kept = 0;
    for (const auto& [label, window] : windows_) kept += window.events.size();
    // Relaxed order is enough here, because kept_ only guards the shortcut in keeping_any. The
    // lists themselves are always read under the mutex.
    kept_.store(kept, std::memory_order_relaxed);
}

bool HeldEvents::holding_any() const {
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_)
        if (window.holding) return true;
    return false;
}

std::vector<std::string> HeldEvents::held(std::string_view label, std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    auto it = windows_.find(label);
    if (it == windows_.end()) return out;
    for (const Held& held : it->second.events)
        if (held.event == event) out.push_back(held.payload_json);
    return out;
}

}  // namespace quelt::detail
