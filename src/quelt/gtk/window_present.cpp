// Window::present: show, raise and focus in one request; the one way the shell brings a window forward.
#include <gdk/gdkx.h>

#include "gtk/native_app.hpp"

namespace quelt {

Result<void> Window::present() const {
    Result<void> out = fail("window " + label_ + " not found");
    auto core = core_;
    auto ran = core_->main.invoke([&] {
        auto* w = detail::find_native_window(*core, label_);
        if (!w) return;
        detail::assert_main_thread();
        gtk_widget_show(GTK_WIDGET(w->window));
        // Outside an input event there is no event time, and a window manager that prevents focus stealing
        // may refuse a request without one; the server's current time stands for the caller's request.
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
        guint32 time = gtk_get_current_event_time();
        if (time == GDK_CURRENT_TIME && gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
        gtk_window_present_with_time(w->window, time);
        // The keyboard goes to the page, not to whichever widget last had it.
        if (w->webview) gtk_widget_grab_focus(GTK_WIDGET(w->webview));
        out = {};
    });
    if (!ran) return std::unexpected(ran.error());
    return out;
}

}  // namespace quelt
