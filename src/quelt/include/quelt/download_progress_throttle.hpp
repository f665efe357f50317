#pragma once
// Which received pieces of a download are reported: the first, every one at or beyond the declared total,
// and otherwise at most one per interval. Pure (the caller reads the clock); one thread at a time.
#include <chrono>
#include <cstdint>
#include <optional>

namespace quelt::updater {

struct DownloadProgressThrottle {
    using Clock = std::chrono::steady_clock;

    std::optional<Clock::time_point> last_emit;
    std::uint64_t downloaded = 0;  // saturates instead of wrapping
    Clock::duration interval = std::chrono::milliseconds(200);

    // Counts the piece; true when it is to be reported (then `last_emit` is `now`).
    bool on_piece(std::uint64_t length, std::optional<std::uint64_t> total, Clock::time_point now);
};

}  // namespace quelt::updater
