#pragma once
// The two floating windows of the voice overlay, "mascot" and "assistant", whose pages the backend serves.
#include <cstdint>
#include <optional>
#include <string_view>

#include "quelt/app_handle.hpp"
#include "quelt/window_builder.hpp"

namespace corvel {

// "http://127.0.0.1:{port}/#/{label}" when it parses as an absolute URL. Pure.
std::optional<quelt::ExternalUrl> overlay_url(std::uint16_t port, std::string_view label);

// The builder with the window title "Corvel".
quelt::WindowBuilder set_overlay_title(quelt::WindowBuilder builder);

// Keeps the window on every workspace and above the others, adding to the window's state. Main thread.
void join_all_spaces(const quelt::Window& window);

// Creates whichever of "mascot" and "assistant" does not exist yet, hidden, with their fixed settings, each
// joining all workspaces once made (but the assistant under Wayland), the assistant in the mascot's web
// process when the mascot exists (its view made once the mascot's page has committed). While
// "main" is loading a page, both are made once it has painted it, or as soon as something reaches them by
// label, their pages loading once "main" has painted (or when shown); a failed build writes "[voice] could
// not create floating windows: " and stops there. Off the main thread (the backend-output task).
void create_overlay_windows(const quelt::AppHandle& app, std::uint16_t port);

// Sends whichever of "mascot" and "assistant" exists to this port's page, unless it shows it already: the
// overlays made for a backend that was started again follow the new one. Off the main thread (the
// backend-output task).
void move_overlay_windows(const quelt::AppHandle& app, std::uint16_t port);

}  // namespace corvel
