// A pointer watch on an XCB connection of its own: XCB reports a failed request in its reply instead of
// through Xlib's process-wide error handler, which GDK owns.
#include "quelt/pointer_watch.hpp"

#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "gtk/native_app.hpp"

namespace quelt {

struct PointerWatch::Connection {
    Connection(xcb_connection_t* c, xcb_window_t w) : xcb(c), window(w) {}
    ~Connection() { xcb_disconnect(xcb); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* xcb;
    xcb_window_t window;
};

PointerWatch::PointerWatch(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
PointerWatch::PointerWatch(PointerWatch&&) noexcept = default;
PointerWatch& PointerWatch::operator=(PointerWatch&&) noexcept = default;
PointerWatch::~PointerWatch() = default;

Result<PointerReading> PointerWatch::read() const {
    xcb_connection_t* xcb = connection_->xcb;
    if (xcb_connection_has_error(xcb) != 0) return fail("the pointer watch's X connection broke");
    xcb_generic_error_t* error = nullptr;
    // Waits for the X server's answer to one request; a connection that breaks meanwhile ends the wait.
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(xcb, xcb_query_pointer(xcb, connection_->window), &error);
    if (reply == nullptr) {
        std::free(error);
        return fail("the watched window is gone");
    }
    PointerReading reading{{reply->root_x, reply->root_y}, {reply->win_x, reply->win_y}};
    std::free(reply);
    return reading;
}

Result<PointerWatch> watch_pointer(const Window& window) {
    const AppHandle app = window.app();
    const std::shared_ptr<detail::AppCore> core = detail::core_of(app);
    std::string display_name;
    xcb_window_t id = 0;
    Result<void> found = fail("window " + window.label() + " not found");
    auto ran = core->main.invoke([&] {
        detail::NativeWindow* native = detail::find_native_window(*core, window.label());
        if (!native) return;
        GtkWidget* widget = GTK_WIDGET(native->window);
        gtk_widget_realize(widget);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        if (!gdk || !GDK_IS_X11_WINDOW(gdk)) {
            found = fail("the pointer can be watched only on X11");
            return;
        }
        id = static_cast<xcb_window_t>(gdk_x11_window_get_xid(gdk));
        display_name = gdk_display_get_name(gdk_window_get_display(gdk));
        found = {};
    });
    if (!ran) return std::unexpected(ran.error());
    if (!found) return std::unexpected(found.error());
    xcb_connection_t* xcb = xcb_connect(display_name.c_str(), nullptr);
    if (xcb_connection_has_error(xcb) != 0) {
        xcb_disconnect(xcb);
        return fail("cannot open a connection to X display " + display_name);
    }
    return PointerWatch(std::make_unique<PointerWatch::Connection>(xcb, id));
}

}  // namespace quelt
