// Monitors and the pointer, reported in physical pixels.
#include "gtk/native_app.hpp"

namespace quelt::detail {

// Multiplies logical GDK coordinates by the integer scale: (100, 50) at scale 2 gives (200, 100).
// Negative coordinates stay negative, as for monitors left of or above the origin.
PhysicalPosition to_physical(int x, int y, int scale) { return {x * scale, y * scale}; }

// Negative products are clamped to 0 before the unsigned cast, so they cannot wrap to huge sizes.
PhysicalSize to_physical_size(int w, int h, int scale) {
    return {static_cast<std::uint32_t>(std::max(0, w * scale)),
            static_cast<std::uint32_t>(std::max(0, h * scale))};
}

Monitor describe_monitor(GdkMonitor* monitor) {
    assert_main_thread();
    Monitor out;
    // Each monitor uses its own scale, so its geometry and work area are scaled independently of
    // the other monitors.
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    // A monitor with no model name gets an empty name.
    out.name = model ? model : "";
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    out.position = to_physical(geometry.x, geometry.y, scale);
    out.size = to_physical_size(geometry.width, geometry.height, scale);
    out.work_area_position = to_physical(work.x, work.y, scale);
    out.work_area_size = to_physical_size(work.width, work.height, scale);
    out.scale_factor = scale;
    return out;
}

}  // namespace quelt::detail

namespace quelt {

Result<PhysicalPosition> AppHandle::cursor_position() const {
    // Starts as the "no pointer" error, and only a found pointer device replaces it.
    Result<PhysicalPosition> out = fail("no pointer");
    auto ran = core_->main.invoke([&] {
        detail::assert_main_thread();
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return;
        GdkScreen* screen = nullptr;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, &screen, &x, &y);
        // The scale comes from the root window of the pointer's screen. With no screen reported,
        // scale 1 leaves the coordinates as they are.
        int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
        out = detail::to_physical(x, y, scale);
    });
    if (!ran) return std::unexpected(ran.error());
    return out;
}

Result<std::optional<Monitor>> AppHandle::primary_monitor() const {
    std::optional<Monitor> out;
    auto ran = core_->main.invoke([&] {
        detail::assert_main_thread();
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // With no primary monitor, the first monitor stands in. With no monitors at all, the
        // answer is an empty optional, not an error.
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) out = detail::describe_monitor(monitor);
    });
    if (!ran) return std::unexpected(ran.error());
    return out;
}

Result<std::vector<Monitor>> AppHandle::available_monitors() const {
    std::vector<Monitor> out;
    auto ran = core_->main.invoke([&] {
        detail::assert_main_thread();
        GdkDisplay* display = gdk_display_get_default();
        // No default display gives an empty list rather than an error.
        if (!display) return;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            out.push_back(detail::describe_monitor(gdk_display_get_monitor(display, i)));
    });
    if (!ran) return std::unexpected(ran.error());
    return out;
}

}  // namespace quelt
