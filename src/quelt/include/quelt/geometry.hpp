#pragma once
// Positions, sizes and monitors as the windows report them. Physical values are device pixels of the
// screen; logical values are physical divided by the window's (or monitor's) scale factor.
#include <cstdint>
#include <string>

namespace quelt {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct Monitor {
    std::string name;           // the output's model or connector name; may be empty
    PhysicalPosition position;  // top-left corner in the virtual screen
    PhysicalSize size;
    PhysicalPosition work_area_position;  // the part not covered by panels and docks
    PhysicalSize work_area_size;
    double scale_factor = 1.0;
};

}  // namespace quelt
