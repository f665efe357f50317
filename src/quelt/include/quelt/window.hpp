#pragma once
// A handle to one window and its web view (both bear the same label). Cheap to copy; valid from any
// thread. Every operation, query or change, runs on the main thread: called there it runs at once, called
// elsewhere it waits for the main thread through the dispatcher's invoke (bounded by the event loop's
// life: it fails with "the event loop is gone" once the loop has ended). Operations on a window that has
// been destroyed fail with "window <label> not found". The one exception is set_ignore_cursor_events off
// the main thread: it is posted without waiting and fails only when the event loop is gone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelt/error.hpp"
#include "quelt/geometry.hpp"

namespace quelt {

namespace detail {
struct AppCore;
struct CoreAccess;
}  // namespace detail
class AppHandle;

// The desktop's light or dark preference, as windows are drawn with it.
enum class Theme { light, dark };

class Window {
public:
    Window(std::shared_ptr<detail::AppCore> core, std::string label);

    const std::string& label() const { return label_; }
    AppHandle app() const;

    [[nodiscard]] Result<void> show() const;
    [[nodiscard]] Result<void> hide() const;
    // Shows the window, raises it and gives its page the keyboard focus. Outside an input event it asks
    // with the X server's time, which a window manager that prevents focus stealing accepts.
    [[nodiscard]] Result<void> present() const;
    [[nodiscard]] Result<void> unminimize() const;
    // Loads another address in the web view (an external URL, or quelt://localhost/... for app pages).
    [[nodiscard]] Result<void> navigate(const std::string& url) const;
    // The web view's current address.
    [[nodiscard]] Result<std::string> url() const;
    [[nodiscard]] Result<std::string> title() const;
    // Asks the window to close, exactly as the close button does: CloseRequested goes to the
    // window-event handler first, which may prevent it.
    [[nodiscard]] Result<void> close() const;

    [[nodiscard]] Result<bool> is_visible() const;
    [[nodiscard]] Result<bool> is_minimized() const;
    [[nodiscard]] Result<bool> is_maximized() const;
    [[nodiscard]] Result<bool> is_focused() const;
    [[nodiscard]] Result<bool> is_decorated() const;
    [[nodiscard]] Result<bool> is_resizable() const;
    [[nodiscard]] Result<bool> is_always_on_top() const;
    [[nodiscard]] Result<bool> is_fullscreen() const;
    // What the window was built to allow (its settings), not its current state.
    [[nodiscard]] Result<bool> is_maximizable() const;
    [[nodiscard]] Result<bool> is_minimizable() const;
    // Whether the frame offers a close button.
    [[nodiscard]] Result<bool> is_closable() const;
    // Whether the window takes input.
    [[nodiscard]] Result<bool> is_enabled() const;
    [[nodiscard]] Result<Theme> theme() const;

    [[nodiscard]] Result<PhysicalPosition> inner_position()
        const;  // the client area's top-left on the screen
    [[nodiscard]] Result<PhysicalPosition> outer_position()
        const;  // the frame's top-left (equal when undecorated)
    [[nodiscard]] Result<PhysicalSize> inner_size() const;
    [[nodiscard]] Result<PhysicalSize> outer_size() const;
    [[nodiscard]] Result<double> scale_factor() const;

    [[nodiscard]] Result<std::optional<Monitor>> current_monitor() const;
    [[nodiscard]] Result<std::optional<Monitor>> primary_monitor() const;
    [[nodiscard]] Result<std::vector<Monitor>> available_monitors() const;
    [[nodiscard]] Result<PhysicalPosition> cursor_position() const;

    [[nodiscard]] Result<void> set_position(LogicalPosition position) const;  // the frame's top-left
    [[nodiscard]] Result<void> set_size(LogicalSize size) const;              // the client area
    [[nodiscard]] Result<void> set_ignore_cursor_events(
        bool ignore) const;  // true: clicks pass through the window
    [[nodiscard]] Result<void> set_always_on_top(bool on_top) const;
    [[nodiscard]] Result<void> set_visible_on_all_workspaces(bool all) const;
    [[nodiscard]] Result<void> set_title(const std::string& title) const;
    // Maximizes the window, or restores it when maximized; does nothing unless it is both resizable and
    // maximizable.
    [[nodiscard]] Result<void> toggle_maximize() const;
    // Hands the window to the pointer, as a press on its title bar does, from where the pointer is now.
    [[nodiscard]] Result<void> start_dragging() const;
    // Opens the web inspector, or closes it when it is open; does nothing unless the window was built with
    // the developer tools.
    [[nodiscard]] Result<void> toggle_devtools() const;

    // Runs a script in the page's main frame without waiting for its result.
    [[nodiscard]] Result<void> eval(const std::string& script) const;

private:
    std::shared_ptr<detail::AppCore> core_;
    std::string label_;
};

}  // namespace quelt
