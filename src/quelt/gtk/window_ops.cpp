// Window operations: each runs on the main thread (waiting for it when called elsewhere).
#include "gtk/native_app.hpp"

namespace quelt {

namespace {

using detail::NativeWindow;

// Runs f on the main thread against the window found by label and hands back f's result;
// `find_native_window` may first build a window that was only reserved. The lambda captures `out`,
// `label` and `f` by reference, which holds only because `invoke` returns after the call has run.
template <class R, class F>
[[nodiscard]] Result<R> with_window(const std::shared_ptr<detail::AppCore>& core, const std::string& label,
                                    F f) {
    // This error is what the caller gets when no window has this label, because the lambda then
    // leaves `out` untouched.
    Result<R> out = fail("window " + label + " not found");
    auto ran = core->main.invoke([&] {
        if (auto* window = detail::find_native_window(*core, label)) {
            detail::assert_main_thread();
            out = f(*window);
        }
    });
    // A failure of the main loop itself outranks anything f returned.
    if (!ran) return std::unexpected(ran.error());
    return out;
}

// Realizing makes the GdkWindow exist even for a window that was never shown, so position, frame
// and monitor queries have a surface to ask.
GdkWindow* realized(NativeWindow& w) {
    detail::assert_main_thread();
    gtk_widget_realize(GTK_WIDGET(w.window));
    return gtk_widget_get_window(GTK_WIDGET(w.window));
}

// GTK gives an integer factor per widget; the `to_physical` conversions below use it to turn GTK's
// logical pixels into physical ones.
int scale_of(NativeWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

// Unlike `realized`, this does not realize the window: one without a GdkWindow reports no state,
// so it counts as neither minimized, maximized nor fullscreen.
bool has_state(NativeWindow& w, GdkWindowState state) {
    detail::assert_main_thread();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    return gdk && (gdk_window_get_state(gdk) & state);
}

}  // namespace

Result<void> Window::show() const {
    return with_window<void>(core_, label_, [](NativeWindow& w) -> Result<void> {
        gtk_widget_show(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> Window::hide() const {
    return with_window<void>(core_, label_, [](NativeWindow& w) -> Result<void> {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> Window::unminimize() const {
    return with_window<void>(core_, label_, [](NativeWindow& w) -> Result<void> {
        gtk_window_deiconify(w.window);
        return {};
    });
}

Result<void> Window::navigate(const std::string& url) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        // `load_page` needs the shared core; if it has expired, nothing loads and the call still
        // reports success.
        if (auto core = w.core.lock()) load_page(core, w, url);
        return {};
    });
}

Result<std::string> Window::url() const {
    return with_window<std::string>(core_, label_, [](NativeWindow& w) -> Result<std::string> {
        if (w.deferred_url) return *w.deferred_url;  // the page that waits for another window's paint
        // A window whose web view has not been made yet has no URI and yields an empty string.
        const char* uri = w.webview ? webkit_web_view_get_uri(w.webview) : nullptr;
        return std::string(uri ? uri : "");
    });
}

Result<std::string> Window::title() const {
    return with_window<std::string>(core_, label_, [](NativeWindow& w) -> Result<std::string> {
        const char* title = gtk_window_get_title(w.window);
        return std::string(title ? title : "");
    });
}

Result<void> Window::close() const {
    auto core = core_;
    // Closing goes through `request_close`, so a CloseRequested handler can prevent it just as it
    // can for the title-bar button.
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        detail::request_close(core, w);
        return {};
    });
}

Result<bool> Window::is_visible() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE;
    });
}

Result<bool> Window::is_minimized() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return has_state(w, GDK_WINDOW_STATE_ICONIFIED);
    });
}

Result<bool> Window::is_maximized() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return has_state(w, GDK_WINDOW_STATE_MAXIMIZED);
    });
}

Result<bool> Window::is_focused() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return gtk_window_is_active(w.window) != FALSE;
    });
}

Result<bool> Window::is_decorated() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return gtk_window_get_decorated(w.window) != FALSE;
    });
}

Result<bool> Window::is_resizable() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return gtk_window_get_resizable(w.window) != FALSE;
    });
}

Result<bool> Window::is_always_on_top() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        // The config flag is checked too, because a window that is not mapped yet has no ABOVE
        // state to read; `set_always_on_top` keeps that flag current.
        return w.config.always_on_top || has_state(w, GDK_WINDOW_STATE_ABOVE);
    });
}

Result<bool> Window::is_fullscreen() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return has_state(w, GDK_WINDOW_STATE_FULLSCREEN);
    });
}

Result<bool> Window::is_maximizable() const {
    // GTK offers no getter for these window-manager functions, so the config they were applied
    // from in `on_realize` is the answer.
    return with_window<bool>(core_, label_,
                             [](NativeWindow& w) -> Result<bool> { return w.config.maximizable; });
}

Result<bool> Window::is_minimizable() const {
    return with_window<bool>(core_, label_,
                             [](NativeWindow& w) -> Result<bool> { return w.config.minimizable; });
}

Result<bool> Window::is_closable() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return gtk_window_get_deletable(w.window) != FALSE;
    });
}

Result<bool> Window::is_enabled() const {
    return with_window<bool>(core_, label_, [](NativeWindow& w) -> Result<bool> {
        return gtk_widget_get_sensitive(GTK_WIDGET(w.window)) != FALSE;
    });
}

Result<Theme> Window::theme() const {
    // The dark-theme preference is a global GTK setting, so every window gets the same answer.
    return with_window<Theme>(core_, label_, [](NativeWindow&) -> Result<Theme> {
        gboolean dark = FALSE;
        if (GtkSettings* settings = gtk_settings_get_default())
            g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark ? Theme::dark : Theme::light;
    });
}

Result<PhysicalPosition> Window::inner_position() const {
    return with_window<PhysicalPosition>(core_, label_, [](NativeWindow& w) -> Result<PhysicalPosition> {
        int x = 0, y = 0;
        // The origin of the client area in root coordinates, without the frame the window manager
        // adds.
        gdk_window_get_origin(realized(w), &x, &y);
        return detail::to_physical(x, y, scale_of(w));
    });
}

Result<PhysicalPosition> Window::outer_position() const {
    return with_window<PhysicalPosition>(core_, label_, [](NativeWindow& w) -> Result<PhysicalPosition> {
        GdkRectangle frame{};
        // Frame extents include the window manager's decorations, unlike `inner_position`.
        gdk_window_get_frame_extents(realized(w), &frame);
        return detail::to_physical(frame.x, frame.y, scale_of(w));
    });
}

Result<PhysicalSize> Window::inner_size() const {
    return with_window<PhysicalSize>(core_, label_, [](NativeWindow& w) -> Result<PhysicalSize> {
        GtkAllocation allocation{};
        // The web view's allocation is the page area; while the view waits, the layout box
        // standing in for it is measured.
        gtk_widget_get_allocation(w.webview ? GTK_WIDGET(w.webview) : GTK_WIDGET(w.layout), &allocation);
        int width = allocation.width, height = allocation.height;
        // Before realization, or while the allocation is still a width of 1 or less, the requested
        // window size is used instead.
        if (!gtk_widget_get_realized(GTK_WIDGET(w.window)) || width <= 1)
            gtk_window_get_size(w.window, &width, &height);
        return detail::to_physical_size(width, height, scale_of(w));
    });
}

Result<PhysicalSize> Window::outer_size() const {
    return with_window<PhysicalSize>(core_, label_, [](NativeWindow& w) -> Result<PhysicalSize> {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(realized(w), &frame);
        return detail::to_physical_size(frame.width, frame.height, scale_of(w));
    });
}

Result<double> Window::scale_factor() const {
    // The integer GTK factor, widened to double; a fractional desktop scale does not show here.
    return with_window<double>(core_, label_, [](NativeWindow& w) -> Result<double> { return scale_of(w); });
}

Result<std::optional<Monitor>> Window::current_monitor() const {
    return with_window<std::optional<Monitor>>(
        core_, label_, [](NativeWindow& w) -> Result<std::optional<Monitor>> {
            // Realized so that a hidden window can still name its monitor; an empty optional means
            // GDK found none.
            GdkWindow* gdk = realized(w);
            GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
            if (!monitor) return std::optional<Monitor>();
            return std::optional<Monitor>(detail::describe_monitor(monitor));
        });
}

// Monitors and the cursor belong to the app, not to this window, so these delegate.
Result<std::optional<Monitor>> Window::primary_monitor() const { return app().primary_monitor(); }
Result<std::vector<Monitor>> Window::available_monitors() const { return app().available_monitors(); }
Result<PhysicalPosition> Window::cursor_position() const { return app().cursor_position(); }

Result<void> Window::set_position(LogicalPosition position) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        // Fractional logical coordinates are truncated toward zero before the move.
        gtk_window_move(w.window, static_cast<int>(position.x), static_cast<int>(position.y));
        return {};
    });
}

Result<void> Window::set_size(LogicalSize size) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
        // The check runs after truncation, so a size like 0.5 becomes 0 and is refused.
        if (width <= 0 || height <= 0) return fail("a window size must be positive");
        // A non-resizable window takes its size from its child's request, set at creation on the
        // view or the layout box, so that request moves with the new size.
        if (!gtk_window_get_resizable(w.window))
            gtk_widget_set_size_request(w.webview ? GTK_WIDGET(w.webview) : GTK_WIDGET(w.layout), width,
                                        height);
        gtk_window_resize(w.window, width, height);
        return {};
    });
}

Result<void> Window::set_ignore_cursor_events(bool ignore) const {
    // On the main thread the change is made at once through the same lookup as every other
    // operation.
    if (core_->main.is_main_thread()) {
        return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
            detail::apply_ignore_cursor_events(w, ignore);
            return {};
        });
    }
    // Posted, not awaited: the pointer poller asks for this while it holds a lock, and it only needs to know
    // that the request is on its way.
    bool posted = core_->main.post([core = core_, label = label_, ignore] {
        // The window is looked up again when the task runs, since it may be gone by then; a
        // missing window is ignored without error.
        if (auto* window = detail::find_native_window(*core, label))
            detail::apply_ignore_cursor_events(*window, ignore);
    });
    // Posting fails only when the main loop no longer runs.
    if (!posted) return fail(detail::kLoopGone);
    return {};
}

Result<void> Window::set_always_on_top(bool on_top) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        // The flag is stored so `is_always_on_top` and `write_initial_state` see the current
        // choice; keep-below is dropped because creation applies below only when not on top.
        w.config.always_on_top = on_top;
        if (on_top) gtk_window_set_keep_below(w.window, FALSE);
        gtk_window_set_keep_above(w.window, on_top);
        return {};
    });
}

Result<void> Window::set_visible_on_all_workspaces(bool all) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        // The stored flag is what `write_initial_state` reads when a hidden window is realized
        // later.
        w.config.visible_on_all_workspaces = all;
        if (all)
            gtk_window_stick(w.window);
        else
            gtk_window_unstick(w.window);
        return {};
    });
}

Result<void> Window::set_title(const std::string& title) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        gtk_window_set_title(w.window, title.c_str());
        return {};
    });
}

Result<void> Window::toggle_maximize() const {
    return with_window<void>(core_, label_, [](NativeWindow& w) -> Result<void> {
        // A window that cannot be resized or maximized ignores the toggle and still reports
        // success.
        if (!w.config.resizable || !w.config.maximizable) return {};
        // An unrealized window reports not maximized, so the toggle maximizes it.
        if (has_state(w, GDK_WINDOW_STATE_MAXIMIZED))
            gtk_window_unmaximize(w.window);
        else
            gtk_window_maximize(w.window);
        return {};
    });
}

Result<void> Window::start_dragging() const {
    return with_window<void>(core_, label_, [](NativeWindow& w) -> Result<void> {
        // The drag starts at the pointer's current root position with button 1; outside an input
        // event the event time is GDK_CURRENT_TIME.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(w.window, 1, x, y, gtk_get_current_event_time());
        return {};
    });
}

Result<void> Window::toggle_devtools() const {
    return with_window<void>(core_, label_, [](NativeWindow& w) -> Result<void> {
        // Nothing happens while the view waits or when developer extras were off at creation.
        if (!w.webview) return {};
        WebKitSettings* settings = webkit_web_view_get_settings(w.webview);
        if (!webkit_settings_get_enable_developer_extras(settings)) return {};
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
        // The inspector counts as open whether attached or shown in a web view of its own, and
        // either way it is closed.
        if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
        return {};
    });
}

Result<void> Window::eval(const std::string& script) const {
    return with_window<void>(core_, label_, [&](NativeWindow& w) -> Result<void> {
        if (!w.webview) return {};  // no page yet to run it in
        // The script is NUL-terminated (length -1) and runs without a callback, so its result and
        // any error are dropped.
        webkit_web_view_evaluate_javascript(w.webview, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return {};
    });
}

}  // namespace quelt
