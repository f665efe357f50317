/*
 * Gets one stdout line per call from a child's event channel, although one event may carry several
 * lines. Lines not handed out yet wait in a per-thread queue keyed by the receiver's address.
 */
#include "child_lines.hpp"

#include <deque>
#include <map>

namespace corvel::test {

std::optional<std::string> next_stdout_line(quelt::Receiver<quelt::ChildEvent>& events,
                                            std::chrono::seconds limit) {
    // Keyed by the receiver, which outlives every call for its child.
    thread_local std::map<const void*, std::deque<std::string>> pending;
    auto& lines = pending[&events];
    const auto give_up = std::chrono::steady_clock::now() + limit;
    // The time left is recomputed on each pass, so all the waits together stay within `limit`.
    while (lines.empty() && std::chrono::steady_clock::now() < give_up) {
        auto event = events.recv_for(give_up - std::chrono::steady_clock::now());
        if (!event) break;
        // Stderr, error and termination events are consumed here and lost to later callers.
        if (event->kind != quelt::ChildEvent::Kind::stdout_lines) continue;
        quelt::for_each_child_line(event->data, [&](std::string_view line) { lines.emplace_back(line); });
    }
    if (lines.empty()) {
        // Dropping the empty queue lets a later receiver at the same address start with none of
        // these lines.
        pending.erase(&events);
        return std::nullopt;
    }
    std::string line = std::move(lines.front());
    lines.pop_front();
    return line;
}

}  // namespace corvel::test
