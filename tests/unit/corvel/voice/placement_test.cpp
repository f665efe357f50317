#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "voice/assistant_placement.hpp"

namespace {

using corvel::assistant_position;
using corvel::clamp_axis;
using corvel::LogicalPoint;
using corvel::PixelPoint;
using corvel::PixelRect;
using corvel::place_beside_mascot;
using corvel::PlacementInput;
using corvel::to_pixels;

constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();

TEST(Placement, IntegerConversionRoundsHalvesAwayFromZeroAndSaturates) {
    const std::pair<double, std::int32_t> cases[] = {
        {13.5, 14}, {-2.5, -3},           {13.4999, 13},         {-0.4, 0},        {0.5, 1},
        {-0.5, -1}, {1e12, kMax},         {-1e12, kMin},         {INFINITY, kMax}, {-INFINITY, kMin},
        {NAN, 0},   {2147483647.4, kMax}, {-2147483648.4, kMin},
    };
    for (auto [value, expected] : cases) EXPECT_EQ(to_pixels(value), expected) << value;
}

TEST(Placement, ClampAxis) {
    struct Case {
        std::int32_t position, size, start, extent, expected;
    };
    const Case cases[] = {
        {100, 50, 0, 1000, 100},  // inside
        {-10, 50, 0, 1000, 0},    // before the start
        {990, 50, 0, 1000, 950},  // past the end: the limit
        {5, 2000, 0, 1920, 0},    // wider than the area: its start, on either side
        {-500, 2000, 0, 1920, 0},
        {300, 1200, 25, 1055, 25},                 // higher than the area
        {0, 1055, 25, 1055, 25},                   // exactly as long
        {kMax, 10, kMax - 100, 1000, kMax - 100},  // an area whose end leaves the 32-bit range: its start
    };
    for (const auto& c : cases)
        EXPECT_EQ(clamp_axis(c.position, c.size, c.start, c.extent), c.expected)
            << c.position << " " << c.size << " " << c.start << " " << c.extent;
}

TEST(Placement, BesideTheMascot) {
    struct Case {
        PixelRect anchor;
        std::int32_t w, h;
        PixelRect area;
        std::int32_t gap;
        PixelPoint expected;
    };
    const Case cases[] = {
        // More room on the left.
        {{2400, 1200, 256, 300}, 760, 520, {0, 50, 2880, 1700}, 24, {1616, 1090}},
        // Equal room goes right; one pixel more on the left goes left.
        {{1000, 400, 200, 300}, 380, 260, {0, 0, 2200, 1000}, 12, {1212, 420}},
        {{1001, 400, 200, 300}, 380, 260, {0, 0, 2200, 1000}, 12, {609, 420}},
        // Odd heights halve with truncation: 151 / 2 = 75, 261 / 2 = 130.
        {{100, 101, 128, 151}, 380, 261, {0, 0, 1920, 1080}, 12, {240, 46}},
        // Clamped at the bottom.
        {{1700, 950, 128, 150}, 380, 260, {0, 25, 1920, 1055}, 12, {1308, 820}},
        // Wider than the area: x at its left edge on either side.
        {{100, 100, 128, 150}, 2000, 260, {0, 0, 1920, 1080}, 12, {0, 45}},
        {{1700, 100, 128, 150}, 2000, 260, {0, 0, 1920, 1080}, 12, {0, 45}},
        // Higher than an area that starts at 25.
        {{100, 100, 128, 150}, 380, 1200, {0, 25, 1920, 1055}, 12, {240, 25}},
        // Extreme rectangles stay inside the area instead of wrapping around.
        {{kMax - 10, kMax - 10, 10, 10}, 380, 260, {0, 0, 1920, 1080}, 12, {1540, 820}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_beside_mascot(c.anchor, c.w, c.h, c.area, c.gap), c.expected)
            << c.anchor.x << "," << c.anchor.y;
    }
}

TEST(Placement, WholeRuleInLogicalPoints) {
    struct Case {
        const char* what;
        PlacementInput in;
        LogicalPoint expected;
    };
    const PixelRect mascot{2400, 1200, 256, 300};
    const Case cases[] = {
        {"beside the mascot, more room left", {2.0, {0, 50, 2880, 1700}, 760, 520, 2.0, mascot}, {808, 545}},
        {"top-right corner without a mascot", {2.0, {0, 50, 2880, 1700}, 760, 520, 2.0, {}}, {1044, 41}},
        // An assistant of scale 1 counted for a monitor of scale 2: 380 x 260 becomes 760 x 520.
        {"size across scale factors", {2.0, {0, 50, 2880, 1700}, 380, 260, 1.0, {}}, {1044, 41}},
        // f = 1.5 / 2 = 0.75: 285 x 195; margin 24: x = 1920 - 285 - 24 = 1611, y = 24.
        {"f = 0.75", {1.5, {0, 0, 1920, 1080}, 380, 260, 2.0, {}}, {1611 / 1.5, 24 / 1.5}},
        // f = 0.5: 381 x 261 gives 191 x 131 (halves go up); margin 8, x = 2000 - 191 - 8 = 1801.
        {"halves go up", {0.5, {0, 0, 2000, 1000}, 381, 261, 1.0, {}}, {1801 / 0.5, 8 / 0.5}},
        // W = 1.125: gap 14 (13.5 goes up), margin 18.
        {"gap at 1.125",
         {1.125, {0, 0, 2000, 1000}, 100, 100, 1.125, PixelRect{800, 400, 200, 300}},
         {1014 / 1.125, 500 / 1.125}},
        {"margin at 1.125", {1.125, {0, 0, 2000, 1000}, 100, 100, 1.125, {}}, {1882 / 1.125, 18 / 1.125}},
        // W = 1.375: gap 17, margin 22.
        {"gap at 1.375",
         {1.375, {0, 0, 2000, 1000}, 100, 100, 1.375, PixelRect{800, 400, 200, 300}},
         {1017 / 1.375, 500 / 1.375}},
        {"margin at 1.375", {1.375, {0, 0, 2000, 1000}, 100, 100, 1.375, {}}, {1878 / 1.375, 22 / 1.375}},
        // A monitor scale of 0: no size, no gap, no margin, and the position is sent unscaled.
        {"scale 0", {0.0, {0, 0, 1920, 1080}, 380, 260, 1.0, {}}, {1920, 0}},
        {"scale 0 beside",
         {0.0, {0, 0, 1920, 1080}, 380, 260, 1.0, PixelRect{100, 100, 128, 150}},
         {228, 175}},
        {"scale NaN", {NAN, {0, 0, 1920, 1080}, 380, 260, 1.0, {}}, {1920, 0}},
        // The mascot's rectangle is used as it reports it, also with another monitor's scale.
        {"mascot on another monitor",
         {1.0, {1280, 0, 1280, 800}, 380, 260, 1.0, PixelRect{2000, 300, 128, 150}},
         {2000 - 12 - 380, 245}},
    };
    for (const auto& c : cases) {
        auto got = assistant_position(c.in);
        EXPECT_DOUBLE_EQ(got.x, c.expected.x) << c.what;
        EXPECT_DOUBLE_EQ(got.y, c.expected.y) << c.what;
    }
}

}  // namespace
