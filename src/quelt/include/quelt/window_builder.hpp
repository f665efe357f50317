/*
 * Collects a window's settings in a WindowConfig by chained setter calls, each returning the
 * builder, together with the page-load and window-made handlers, which are kept beside the config
 * rather than in it. Nothing is checked or created while chaining: build hands the config and both
 * handlers to AppHandle::create_window, and that call checks the label and makes the window on the
 * main thread.
 */
#pragma once
// Chainable construction of a WindowConfig. Build from any thread; creation runs on the main thread.
#include <string>
#include <utility>

#include "quelt/app_handle.hpp"
#include "quelt/window_config.hpp"

namespace quelt {

class WindowBuilder {
public:
    // Only the label and the address are set here; every other field keeps its WindowConfig
    // default, such as an 800x600 window that is decorated, resizable, focused and visible.
    WindowBuilder(std::string label, WindowUrl url) {
        config_.label = std::move(label);
        config_.url = std::move(url);
    }

    WindowBuilder& title(std::string v) {
        config_.title = std::move(v);
        return *this;
    }
    // Logical points for the client area; the frame is not included.
    WindowBuilder& inner_size(double w, double h) {
        config_.width = w;
        config_.height = h;
        return *this;
    }
    WindowBuilder& position(double x, double y) {
        config_.x = x;
        config_.y = y;
        return *this;
    }
    // A bare center() turns centring on; center(false) sets it back to off.
    WindowBuilder& center(bool v = true) {
        config_.center = v;
        return *this;
    }
    WindowBuilder& resizable(bool v) {
        config_.resizable = v;
        return *this;
    }
    WindowBuilder& maximizable(bool v) {
        config_.maximizable = v;
        return *this;
    }
    WindowBuilder& minimizable(bool v) {
        config_.minimizable = v;
        return *this;
    }
    WindowBuilder& closable(bool v) {
        config_.closable = v;
        return *this;
    }
    WindowBuilder& fullscreen(bool v) {
        config_.fullscreen = v;
        return *this;
    }
    WindowBuilder& maximized(bool v) {
        config_.maximized = v;
        return *this;
    }
    WindowBuilder& decorations(bool v) {
        config_.decorations = v;
        return *this;
    }
    WindowBuilder& shadow(bool v) {
        config_.shadow = v;
        return *this;
    }
    WindowBuilder& transparent(bool v) {
        config_.transparent = v;
        return *this;
    }
    WindowBuilder& webview_transparent(bool v) {
        config_.webview_transparent = v;
        return *this;
    }
    WindowBuilder& always_on_top(bool v) {
        config_.always_on_top = v;
        return *this;
    }
    WindowBuilder& always_on_bottom(bool v) {
        config_.always_on_bottom = v;
        return *this;
    }
    WindowBuilder& visible_on_all_workspaces(bool v) {
        config_.visible_on_all_workspaces = v;
        return *this;
    }
    WindowBuilder& skip_taskbar(bool v) {
        config_.skip_taskbar = v;
        return *this;
    }
    WindowBuilder& focused(bool v) {
        config_.focused = v;
        return *this;
    }
    WindowBuilder& focusable(bool v) {
        config_.focusable = v;
        return *this;
    }
    WindowBuilder& visible(bool v) {
        config_.visible = v;
        return *this;
    }
    WindowBuilder& accept_first_mouse(bool v) {
        config_.accept_first_mouse = v;
        return *this;
    }
    WindowBuilder& drag_drop_enabled(bool v) {
        config_.drag_drop_enabled = v;
        return *this;
    }
    WindowBuilder& zoom_hotkeys(bool v) {
        config_.zoom_hotkeys = v;
        return *this;
    }
    WindowBuilder& content_protected(bool v) {
        config_.content_protected = v;
        return *this;
    }
    WindowBuilder& devtools(bool v) {
        config_.devtools = v;
        return *this;
    }
    // Only the label is stored here; whether a window with that label exists is decided when the
    // window is made.
    WindowBuilder& share_web_process_with(std::string label) {
        config_.share_web_process_with = std::move(label);
        return *this;
    }
    WindowBuilder& load_after_paint_of(std::string label) {
        config_.load_after_paint_of = std::move(label);
        return *this;
    }
    WindowBuilder& create_after_paint_of(std::string label) {
        config_.create_after_paint_of = std::move(label);
        return *this;
    }
    // An unset handler stays empty and is passed to create_window as it is.
    WindowBuilder& on_made(WindowMadeHandler handler) {
        on_made_ = std::move(handler);
        return *this;
    }
    WindowBuilder& on_page_load(PageLoadHandler handler) {
        on_page_load_ = std::move(handler);
        return *this;
    }

    const WindowConfig& config() const { return config_; }
    // The mutable access reaches fields that have no setter, such as the minimum and maximum sizes
    // and create_at_start.
    WindowConfig& config() { return config_; }

    // Any thread; waits for the main thread. Fails when the label is taken or the loop is gone.
    [[nodiscard]] Result<Window> build(const AppHandle& app) const {
        // Being const, build leaves the builder unchanged, so it can be called again; a second
        // call with the same label fails because the label is taken.
        return app.create_window(config_, on_page_load_, on_made_);
    }

private:
    WindowConfig config_;
    PageLoadHandler on_page_load_;
    WindowMadeHandler on_made_;
};

}  // namespace quelt
