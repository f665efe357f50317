// A pointer watch on XCB connections of its own: XCB reports a failed request in its reply instead of
// through Xlib's process-wide error handler, which GDK owns. One connection asks where the pointer is and
// hears of the window's moves; another carries the X server's record of every pointer motion, which is how
// a still pointer costs nothing: the pointer's own events go only to the window under it, and a warp makes
// no raw input event, but both pass through the record.
#include "quelt/pointer_watch.hpp"

#include <gdk/gdkx.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gtk/native_app.hpp"
#include "quelt/unique_fd.hpp"

namespace quelt {

namespace {

struct XcbConnection {
    explicit XcbConnection(xcb_connection_t* c) : xcb(c) {}
    ~XcbConnection() {
        if (xcb) xcb_disconnect(xcb);
    }
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* xcb;
};

[[nodiscard]] Result<void> connect(XcbConnection& connection, const std::string& display_name) {
    connection.xcb = xcb_connect(display_name.c_str(), nullptr);
    if (xcb_connection_has_error(connection.xcb) == 0) return {};
    return fail("cannot open a connection to X display " + display_name);
}

// Asks the X server to send every pointer motion, of any client's device, on `connection`, which carries
// nothing else from then on. Returns the request whose replies are the record.
[[nodiscard]] Result<std::uint32_t> record_motion(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_record_id);
    if (extension == nullptr || extension->present == 0) return fail("the X server has no RECORD extension");
    const xcb_record_context_t context = xcb_generate_id(connection);
    xcb_record_range_t range{};
    range.device_events.first = XCB_MOTION_NOTIFY;
    range.device_events.last = XCB_MOTION_NOTIFY;
    const xcb_record_client_spec_t every_client = XCB_RECORD_CS_ALL_CLIENTS;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_record_create_context_checked(connection, context, 0, 1, 1, &every_client, &range));
    if (error != nullptr) {
        std::free(error);
        return fail("the X server refused to record pointer motion");
    }
    const auto enabled = xcb_record_enable_context(connection, context);
    xcb_flush(connection);
    return enabled.sequence;
}

}  // namespace

struct PointerWatch::Connection {
    XcbConnection query{nullptr};
    XcbConnection record{nullptr};
    std::uint32_t record_request = 0;  // 0: the server records no motion for us
    xcb_window_t window = 0;
    UniqueFd wake;

    // What has arrived so far is of no more use once the pointer is read anew.
    void drain() const {
        while (xcb_generic_event_t* event = xcb_poll_for_event(query.xcb)) std::free(event);
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        while (record_request != 0 && xcb_poll_for_reply(record.xcb, record_request, &reply, &error) != 0) {
            std::free(reply);
            std::free(error);
            reply = nullptr;
            error = nullptr;
        }
        std::uint64_t count = 0;
        (void)!::read(wake.fd, &count, sizeof count);
    }
};

PointerWatch::PointerWatch(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
PointerWatch::PointerWatch(PointerWatch&&) noexcept = default;
PointerWatch& PointerWatch::operator=(PointerWatch&&) noexcept = default;
PointerWatch::~PointerWatch() = default;

Result<PointerReading> PointerWatch::read() const {
    xcb_connection_t* xcb = connection_->query.xcb;
    if (xcb_connection_has_error(xcb) != 0 || xcb_connection_has_error(connection_->record.xcb) != 0)
        return fail("the pointer watch's X connection broke");
    // Before the question, so that whatever arrives after the answer is news.
    connection_->drain();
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

void PointerWatch::wait_for_change(std::chrono::milliseconds bound) const {
    const Connection& c = *connection_;
    // Whatever XCB read along with the last answer is already in its queues, where poll cannot see it.
    if (xcb_generic_event_t* event = xcb_poll_for_queued_event(c.query.xcb)) {
        std::free(event);
        return;
    }
    std::array<pollfd, 3> fds{{{xcb_get_file_descriptor(c.query.xcb), POLLIN, 0},
                               {xcb_get_file_descriptor(c.record.xcb), POLLIN, 0},
                               {c.wake.fd, POLLIN, 0}}};
    (void)::poll(fds.data(), fds.size(), static_cast<int>(bound.count()));
}

bool PointerWatch::hears_motion() const { return connection_->record_request != 0; }

void PointerWatch::interrupt() const {
    const std::uint64_t one = 1;
    (void)!::write(connection_->wake.fd, &one, sizeof one);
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
    auto connection = std::make_unique<PointerWatch::Connection>();
    connection->window = id;
    connection->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (connection->wake.fd < 0) return fail("cannot make the pointer watch's wake-up");
    if (auto made = connect(connection->query, display_name); !made) return std::unexpected(made.error());
    if (auto made = connect(connection->record, display_name); !made) return std::unexpected(made.error());
    // A window manager that moves the frame tells the window with a synthetic configure event, which every
    // client listening for the window's structure hears.
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        connection->query.xcb,
        xcb_change_window_attributes_checked(connection->query.xcb, id, XCB_CW_EVENT_MASK, &structure));
    if (error != nullptr) {
        std::free(error);
        return fail("the watched window is gone");
    }
    // A server without the record still answers where the pointer is; its watcher polls instead.
    if (auto recorded = record_motion(connection->record.xcb)) connection->record_request = *recorded;
    return PointerWatch(std::move(connection));
}

}  // namespace quelt
