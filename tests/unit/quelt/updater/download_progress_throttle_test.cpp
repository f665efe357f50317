/*
 * Tests DownloadProgressThrottle, which decides for each received piece whether progress should be
 * reported. Each call to on_piece adds the piece to downloaded and takes the current time. It
 * reports the first piece, then at most one per 200 ms measured from the last report, and always
 * once the count reaches a known total. Time points are passed in, so the tests need no real
 * clock.
 */
#include "quelt/download_progress_throttle.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using quelt::updater::DownloadProgressThrottle;
using namespace std::chrono_literals;
using T = DownloadProgressThrottle::Clock::time_point;

// A base far enough from the clock's epoch that t0 - 5s is still a valid time point.
const T t0 = T(1000s);

TEST(DownloadProgressThrottle, FirstPieceThenOnePerInterval) {
    DownloadProgressThrottle t;
    EXPECT_TRUE(t.on_piece(10, std::nullopt, t0));
    // Reports need 200 ms since the last one: 199 ms is too soon, and exactly 200 ms reports.
    EXPECT_FALSE(t.on_piece(10, std::nullopt, t0 + 50ms));
    EXPECT_FALSE(t.on_piece(10, std::nullopt, t0 + 199ms));
    EXPECT_TRUE(t.on_piece(10, std::nullopt, t0 + 200ms));
    // Every piece counts, reported or not: 4 × 10 = 40.
    EXPECT_EQ(t.downloaded, 40u);
    EXPECT_FALSE(t.on_piece(10, std::nullopt, t0 + 399ms));
    // 450 ms is 250 ms after the report at 200 ms, while 399 ms was only 199 ms after it.
    EXPECT_TRUE(t.on_piece(10, std::nullopt, t0 + 450ms));
    EXPECT_EQ(*t.last_emit, t0 + 450ms);
}

TEST(DownloadProgressThrottle, ReachingTheTotalAlwaysReports) {
    DownloadProgressThrottle t;
    EXPECT_TRUE(t.on_piece(60, 100, t0));
    EXPECT_FALSE(t.on_piece(30, 100, t0 + 1ms));
    // 60 + 30 + 10 reaches the total of 100, so it reports only 1 ms after the last silent piece.
    EXPECT_TRUE(t.on_piece(10, 100, t0 + 2ms));
    EXPECT_EQ(t.downloaded, 100u);
    EXPECT_TRUE(t.on_piece(5, 100, t0 + 3ms)) << "beyond the total reports too";
}

TEST(DownloadProgressThrottle, ClockGoingBackCountsAsNoTime) {
    DownloadProgressThrottle t;
    EXPECT_TRUE(t.on_piece(1, std::nullopt, t0));
    // A time earlier than the last report gives no elapsed time instead of a huge one.
    EXPECT_FALSE(t.on_piece(1, std::nullopt, t0 - 5s));
}

TEST(DownloadProgressThrottle, CountSaturates) {
    DownloadProgressThrottle t;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    t.on_piece(max - 5, std::nullopt, t0);
    // (max - 5) + 100 would wrap; the count stops at max instead.
    t.on_piece(100, std::nullopt, t0 + 1s);
    EXPECT_EQ(t.downloaded, max);
    // downloaded equals the total here, so it reports although only 1 ms passed since the 1000 ms
    // interval began.
    EXPECT_TRUE(t.on_piece(1, max, t0 + 1001ms));
}

}  // namespace
