#include "quelt/download_progress_throttle.hpp"

#include <limits>

namespace quelt::updater {

bool DownloadProgressThrottle::on_piece(std::uint64_t length, std::optional<std::uint64_t> total,
                                        Clock::time_point now) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    downloaded = length > max - downloaded ? max : downloaded + length;
    bool due = !last_emit || (total && downloaded >= *total);
    if (!due) {
        // A clock that seems to go back counts as no time passed.
        auto elapsed = now > *last_emit ? now - *last_emit : Clock::duration::zero();
        due = elapsed >= interval;
    }
    if (due) last_emit = now;
    return due;
}

}  // namespace quelt::updater
