// One download as the updater makes it (into its download file), with the progress throttle on every piece as
// the update flow runs it. Prints: seconds bytes events min_gap_ms (the shortest time between two throttled
// events, not counting the first piece and the pieces at the declared total). usage: bench_update_download
// <https url> <ca bundle>
#include <chrono>
#include <cstdio>
#include <limits>

#include "quelt/download_progress_throttle.hpp"
#include "quelt/updater.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <https url> <ca bundle>\n", argv[0]);
        return 2;
    }
    using Clock = quelt::updater::DownloadProgressThrottle::Clock;
    quelt::updater::HttpSettings settings;
    settings.user_agent = "bench";
    settings.ca_bundle = std::filesystem::path(argv[2]);
    quelt::updater::DownloadProgressThrottle throttle;
    unsigned events = 0;
    double min_gap_ms = std::numeric_limits<double>::infinity();
    std::optional<Clock::time_point> last_timed;
    const auto start = Clock::now();
    auto body = quelt::updater::download_release(
        settings, argv[1], [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            const auto now = Clock::now();
            const bool first = !throttle.last_emit;
            if (!throttle.on_piece(length, total, now)) return;
            ++events;
            const bool at_total = total && throttle.downloaded >= *total;
            if (!first && !at_total) {
                if (last_timed)
                    min_gap_ms = std::min(
                        min_gap_ms, std::chrono::duration<double, std::milli>(now - *last_timed).count());
                last_timed = now;
            }
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!body) {
        std::fprintf(stderr, "%s\n", body.error().message.c_str());
        return 1;
    }
    std::printf("%.6f %llu %u %.1f\n", seconds, static_cast<unsigned long long>(body->size()), events,
                min_gap_ms);
    return 0;
}
