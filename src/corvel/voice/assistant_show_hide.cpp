/*
 * Shows and hides the assistant window. Showing reads the mascot, the monitor, and the assistant's
 * size and scale through queries that each wait for an answer, then hands them to
 * assistant_position. It then posts one task that moves the window, when a position was found, and
 * presents it. Hiding first disarms the Escape cancel shortcut, then posts the hide.
 */
#include "voice/assistant_show_hide.hpp"

#include "access/window_labels.hpp"
#include "voice/assistant_placement.hpp"
#include "voice/cancel_shortcut_disarm.hpp"
#include "voice/voice_state.hpp"

namespace corvel {

namespace {

PixelRect work_area_of(const quelt::Monitor& monitor) {
    return {monitor.work_area_position.x, monitor.work_area_position.y,
            static_cast<std::int32_t>(monitor.work_area_size.width),
            static_cast<std::int32_t>(monitor.work_area_size.height)};
}

// The visible mascot, or none when it is missing, hidden or cannot say.
std::optional<quelt::Window> visible_mascot(const quelt::AppHandle& app) {
    auto mascot = app.window(kMascotWindowLabel);
    if (!mascot) return std::nullopt;
    auto visible = mascot->is_visible();
    // A failed visibility query counts as hidden, the same as an answer of false.
    if (!visible || !*visible) return std::nullopt;
    return mascot;
}

// Where to put the assistant, in logical points; none when something the rule needs cannot be read.
std::optional<LogicalPoint> plan(const quelt::AppHandle& app, const quelt::Window& assistant) {
    auto mascot = visible_mascot(app);
    std::optional<quelt::Monitor> monitor;
    // The mascot's own monitor is used only when the mascot is visible and reports one; otherwise
    // the primary monitor, as the assistant reports it, is used.
    if (mascot)
        if (auto current = mascot->current_monitor(); current && *current) monitor = **current;
    if (!monitor) {
        auto primary = assistant.primary_monitor();
        if (!primary || !*primary) return std::nullopt;
        monitor = **primary;
    }
    PlacementInput in;
    in.monitor_scale = monitor->scale_factor;
    in.work_area = work_area_of(*monitor);
    auto size = assistant.outer_size();
    if (!size) return std::nullopt;
    in.assistant_width = size->width;
    in.assistant_height = size->height;
    auto scale = assistant.scale_factor();
    // An unreadable assistant scale falls back to 1.0, while a missing size or mascot rectangle
    // gives up on placement.
    in.assistant_scale = scale ? *scale : 1.0;
    if (mascot) {
        auto position = mascot->outer_position();
        if (!position) return std::nullopt;
        auto mascot_size = mascot->outer_size();
        if (!mascot_size) return std::nullopt;
        in.mascot = PixelRect{position->x, position->y, static_cast<std::int32_t>(mascot_size->width),
                              static_cast<std::int32_t>(mascot_size->height)};
    }
    return assistant_position(in);
}

}  // namespace

void voice_show_assistant(const quelt::AppHandle& app) {
    auto assistant = app.window(kAssistantWindowLabel);
    if (!assistant) return;
    auto voice = app.try_state<VoiceState>();
    const bool wayland = voice && voice->wayland;
    // Under Wayland no plan is made, so the window is only presented where it is.
    std::optional<LogicalPoint> at = wayland ? std::nullopt : plan(app, *assistant);
    // Changes are queued for the main thread without waiting; queries above each waited for their answer.
    (void)app.post([window = *assistant, at] {
        // Without a position, only present runs and the window keeps its place.
        if (at) (void)window.set_position(quelt::LogicalPosition{at->x, at->y});
        (void)window.present();
    });
}

void voice_hide_assistant(const quelt::AppHandle& app) {
    // The disarm runs before the window lookup, so Escape is released even when there is no
    // assistant window.
    disarm_cancel_shortcut(app);
    auto assistant = app.window(kAssistantWindowLabel);
    if (!assistant) return;
    (void)app.post([window = *assistant] { (void)window.hide(); });
}

}  // namespace corvel
