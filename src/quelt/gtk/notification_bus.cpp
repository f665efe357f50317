/*
 * Talks to the desktop notification server over a private session-bus connection, which
 * `connection()` makes on first use under the mutex and replaces if the bus has closed it. Each
 * public call first gets a reference to that connection, then makes one synchronous call bounded
 * by `dbus_timeout_ms`. Server signals arrive in `on_signal`, which checks their body type and
 * forwards them to a heap copy of the handlers that the subscription owns. After `close()` sets
 * `ended_`, every later call fails at once instead of connecting again.
 */
#include "gtk/notification_bus.hpp"

#include <cstring>

#include "gtk/dbus_connection.hpp"

namespace quelt::detail {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A signal whose body does not have the expected type is dropped, so g_variant_get never unpacks a
// shape it was not given; the close reason is read but not passed on.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
               GVariant* parameters, gpointer data) {
    const auto& signals = *static_cast<const NotificationSignals*>(data);
    if (std::strcmp(member, "ActionInvoked") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        // "&s" borrows the string from `parameters`, so it is valid only during this call; the
        // handler's std::string parameter takes a copy of it.
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (signals.action_invoked) signals.action_invoked(id, action);
    } else if (std::strcmp(member, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (signals.closed) signals.closed(id);
    }
}

// Example: a 32×32 image gives 4096 bytes and a rowstride of 128, and the tuple is width, height,
// rowstride, has-alpha, 8 bits per sample, 4 channels, then the bytes; the pixels must be packed
// RGBA rows with no padding.
GVariant* image_hint(const RgbaImage& image) {
    // The width is widened first, so the product is computed in gsize and not in the image's own
    // integer type.
    gsize size = gsize(image.width) * image.height * 4;
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.pixels, size, 1);
    return g_variant_new("(iiibii@ay)", gint(image.width), gint(image.height), gint(image.width * 4), TRUE, 8,
                         4, pixels);
}

// NO_AUTO_START makes the call fail when no server is running, instead of having the bus launch
// one. A non-null reply belongs to the caller, who must unref it.
[[nodiscard]] Result<GVariant*> call(GDBusConnection* connection, const char* method, GVariant* parameters,
                                     const GVariantType* reply_type) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, kService, kPath, kService, method, parameters, reply_type,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, dbus_timeout_ms, nullptr, &error);
    if (reply == nullptr) return glib_fail(error);
    return reply;
}

}  // namespace

NotificationBus::NotificationBus(NotificationSignals signals) : signals_(std::move(signals)) {}

NotificationBus::~NotificationBus() { close(); }

Result<GObjectPtr<GDBusConnection>> NotificationBus::connection() {
    std::lock_guard lock(mutex_);
    if (ended_) return fail("the application is exiting");
    // A live connection is shared: the caller gets its own reference, which stays valid even if
    // close() drops ours while the call is in progress.
    if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_)) return ref_object(connection_);
    // The old subscription is removed before a new connection replaces the old one, so signals are
    // never delivered twice.
    if (connection_ != nullptr) {  // the bus went away under it
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        close_connection(connection_);
        connection_ = nullptr;
    }
    auto address = session_bus_address();
    if (!address) return std::unexpected(address.error());
    auto made = connect_bounded(*address);
    if (!made) return std::unexpected(made.error());
    connection_ = *made;
    // Every signal of the server's interface (both that matter) from one subscription; its copy of the
    // handlers lives until GDBus lets go of it, which may be after unsubscribe returns.
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, kService, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
        new NotificationSignals(signals_),
        [](gpointer data) { delete static_cast<NotificationSignals*>(data); });
    return ref_object(connection_);
}

void NotificationBus::close() {
    std::lock_guard lock(mutex_);
    // This is set even when no connection was ever made, so a close that comes before any use
    // still stops later connects.
    ended_ = true;
    if (connection_ == nullptr) return;
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    close_connection(connection_);
    connection_ = nullptr;
    subscription_ = 0;
}

Result<void> NotificationBus::server_answers() {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    // The reply only proves that a server answers; its four strings are discarded.
    auto reply = call(connection->get(), "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"));
    if (!reply) return std::unexpected(reply.error());
    g_variant_unref(*reply);
    return {};
}

Result<std::uint32_t> NotificationBus::notify(const BusNotice& notice) {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& action : notice.actions) {
        g_variant_builder_add(&actions, "s", action.id.c_str());
        g_variant_builder_add(&actions, "s", action.title.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // An image is sent only when there is no icon name and it has pixels and a nonzero size.
    if (notice.icon.empty() && notice.image && notice.image->pixels != nullptr && notice.image->width > 0 &&
        notice.image->height > 0)
        g_variant_builder_add(&hints, "{sv}", "image-data", image_hint(*notice.image));
    auto reply =
        call(connection->get(), "Notify",
             g_variant_new("(susssasa{sv}i)", notice.app_name.c_str(), notice.replaces, notice.icon.c_str(),
                           notice.title.c_str(), notice.body.c_str(), &actions, &hints, -1),
             G_VARIANT_TYPE("(u)"));
    if (!reply) return std::unexpected(reply.error());
    guint32 id = 0;
    g_variant_get(*reply, "(u)", &id);
    g_variant_unref(*reply);
    return id;
}

Result<void> NotificationBus::close_notification(std::uint32_t server_id) {
    auto connection = this->connection();
    if (!connection) return std::unexpected(connection.error());
    // A null reply type accepts whatever the server sends back.
    auto reply = call(connection->get(), "CloseNotification", g_variant_new("(u)", server_id), nullptr);
    if (!reply) return std::unexpected(reply.error());
    g_variant_unref(*reply);
    return {};
}

}  // namespace quelt::detail
