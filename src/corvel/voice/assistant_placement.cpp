/*
 * Computes the assistant's position in the chosen monitor's physical pixels, then turns it into
 * logical points. The assistant's size is rescaled from its own pixels by the ratio of the two
 * scale factors. The window is placed beside the mascot or at the work area's top-right corner,
 * and each axis is clamped into the work area. Sums go through 64-bit values saturated by
 * to_pixels.
 */
#include "voice/assistant_placement.hpp"

#include <cmath>
#include <limits>

namespace corvel {

std::int32_t to_pixels(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);  // halves away from zero
    // Comparing the rounded double with the limits before the cast keeps out-of-range values,
    // infinities included, from reaching the conversion.
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

std::int32_t clamp_axis(std::int32_t position, std::int32_t size, std::int32_t start, std::int32_t extent) {
    // Example: a window 500 long in an area 400 long sits at the area's start.
    if (size >= extent) return start;
    // A limit outside the 32-bit range (only an overflow gets there) puts the window at the start.
    std::int64_t limit = std::int64_t{start} + extent - size;
    if (limit < start || limit > std::numeric_limits<std::int32_t>::max()) return start;
    if (position < start) return start;
    // Example: start 0, extent 1920, size 400, position 1700 gives limit 1520, so 1520 is
    // returned.
    if (position > limit) return static_cast<std::int32_t>(limit);
    return position;
}

PixelPoint place_beside_mascot(const PixelRect& anchor, std::int32_t width, std::int32_t height,
                               const PixelRect& area, std::int32_t gap) {
    // 64-bit intermediates, saturated at the end: extreme rectangles must not overflow into nonsense.
    auto saturate = [](std::int64_t v) { return to_pixels(static_cast<double>(v)); };
    std::int64_t room_right = (std::int64_t{area.x} + area.width) - (std::int64_t{anchor.x} + anchor.width);
    std::int64_t room_left = std::int64_t{anchor.x} - area.x;
    // Ties go right. Example: area x 0 width 1920, anchor x 1500 width 200 leaves 220 on the right
    // and 1500 on the left, so the assistant ends at 1500 − (gap + width).
    std::int64_t x = room_right >= room_left ? std::int64_t{anchor.x} + anchor.width + gap
                                             : std::int64_t{anchor.x} - (std::int64_t{gap} + width);
    // Both halves use integer division, so the centres line up to within a pixel.
    std::int64_t y = std::int64_t{anchor.y} + anchor.height / 2 - height / 2;
    return {clamp_axis(saturate(x), width, area.x, area.width),
            clamp_axis(saturate(y), height, area.y, area.height)};
}

LogicalPoint assistant_position(const PlacementInput& in) {
    const double w = in.monitor_scale;
    const PixelRect& area = in.work_area;
    // Example: width 800 at assistant scale 2 on a monitor at scale 1 gives f 0.5 and 400 pixels.
    const double f = w / in.assistant_scale;
    const std::int32_t width = to_pixels(in.assistant_width * f);
    const std::int32_t height = to_pixels(in.assistant_height * f);
    PixelPoint at;
    if (in.mascot) {
        at = place_beside_mascot(*in.mascot, width, height, area, to_pixels(kMascotGapPoints * w));
    } else {
        const std::int32_t margin = to_pixels(kCornerMarginPoints * w);
        auto right = std::int64_t{area.x} + area.width - (std::int64_t{width} + margin);
        at.x = clamp_axis(to_pixels(static_cast<double>(right)), width, area.x, area.width);
        at.y = clamp_axis(to_pixels(static_cast<double>(std::int64_t{area.y} + margin)), height, area.y,
                          area.height);
    }
    // A monitor scale that is zero, negative or not finite divides by 1, so the pixels are used as
    // points.
    const double divisor = std::isfinite(w) && w > 0 ? w : 1.0;
    return {static_cast<double>(at.x) / divisor, static_cast<double>(at.y) / divisor};
}

}  // namespace corvel
