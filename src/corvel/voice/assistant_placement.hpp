#pragma once
// Where "voice_show_assistant" puts the assistant: beside a visible mascot (on the side with more room, a gap
// away, vertical centres aligned) or in the top-right corner of the work area, always inside the work area.
// Pure; any thread.
#include <cstdint>
#include <optional>

namespace corvel {

inline constexpr double kMascotGapPoints = 12;
inline constexpr double kCornerMarginPoints = 16;

// Physical pixels of the desktop (origin top-left, y downwards).
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct LogicalPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

// Nearest integer with halves away from zero, saturated to the 32-bit range; NaN gives 0.
std::int32_t to_pixels(double value);

// One coordinate fitted into [start, start + extent): a window at least as long as the area sits at its
// start.
std::int32_t clamp_axis(std::int32_t position, std::int32_t size, std::int32_t start, std::int32_t extent);

// The assistant's top-left beside the mascot's outer rectangle `anchor`, inside `area`.
PixelPoint place_beside_mascot(const PixelRect& anchor, std::int32_t width, std::int32_t height,
                               const PixelRect& area, std::int32_t gap);

// Everything the placement reads, each in the unit the windows and the monitor report it.
struct PlacementInput {
    double monitor_scale = 1.0;         // W: the chosen monitor's scale factor
    PixelRect work_area;                // A: in that monitor's physical pixels
    std::uint32_t assistant_width = 0;  // the assistant's outer size, in its own physical pixels
    std::uint32_t assistant_height = 0;
    double assistant_scale = 1.0;     // S: 1.0 when it could not be read
    std::optional<PixelRect> mascot;  // the visible mascot's outer rectangle, as the mascot reports it
};

// The logical position to give the assistant.
LogicalPoint assistant_position(const PlacementInput& in);

}  // namespace corvel
