#pragma once
// A handle to one window and its web view (both bear the same label). Cheap to copy; valid from any
// thread. Every operation runs on the main thread: called there it runs at once, called elsewhere it
// waits for the main thread (bounded by the event loop's life: it fails once the loop has ended).
// Operations on a window that has been destroyed fail with "window <label> not found".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quelt/error.hpp"
#include "quelt/geometry.hpp"

namespace quelt {

namespace detail {
struct AppCore;
}
class AppHandle;

class Window {
public:
    Window(std::shared_ptr<detail::AppCore> core, std::string label);

    const std::string& label() const { return label_; }
    AppHandle app() const;

    Result<void> show() const;
    Result<void> hide() const;
    // Shows the window, raises it and gives it the keyboard focus.
    Result<void> present() const;
    Result<void> unminimize() const;
    Result<void> set_focus() const;
    // Loads another address in the web view (an external URL, or quelt://localhost/... for app pages).
    Result<void> navigate(const std::string& url) const;
    // The web view's current address.
    Result<std::string> url() const;
    Result<std::string> title() const;
    // Asks the window to close, exactly as the close button does: CloseRequested goes to the
    // window-event handler first, which may prevent it.
    Result<void> close() const;

    Result<bool> is_visible() const;
    Result<bool> is_minimized() const;
    Result<bool> is_maximized() const;
    Result<bool> is_focused() const;
    Result<bool> is_decorated() const;
    Result<bool> is_resizable() const;
    Result<bool> is_always_on_top() const;

    Result<PhysicalPosition> inner_position() const;  // the client area's top-left on the screen
    Result<PhysicalPosition> outer_position() const;  // the frame's top-left (equal when undecorated)
    Result<PhysicalSize> inner_size() const;
    Result<PhysicalSize> outer_size() const;
    Result<double> scale_factor() const;

    Result<std::optional<Monitor>> current_monitor() const;
    Result<std::optional<Monitor>> primary_monitor() const;
    Result<std::vector<Monitor>> available_monitors() const;
    Result<PhysicalPosition> cursor_position() const;

    Result<void> set_position(LogicalPosition position) const;  // the frame's top-left
    Result<void> set_size(LogicalSize size) const;              // the client area
    Result<void> set_ignore_cursor_events(bool ignore) const;   // true: clicks pass through the window
    Result<void> set_always_on_top(bool on_top) const;
    Result<void> set_visible_on_all_workspaces(bool all) const;
    Result<void> set_title(const std::string& title) const;

    // Runs a script in the page's main frame without waiting for its result.
    Result<void> eval(const std::string& script) const;

private:
    std::shared_ptr<detail::AppCore> core_;
    std::string label_;
};

}  // namespace quelt
