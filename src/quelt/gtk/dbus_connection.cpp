// Bounded connections to a running D-Bus bus, shared by the idle-sleep assertion and the notifications.
#include "gtk/dbus_connection.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace quelt::detail {

namespace {

constexpr GDBusConnectionFlags bus_client_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// The private context a connection was made on, kept on the connection so that closing can run it.
constexpr const char* context_key = "quelt-dbus-context";

// Runs `context` until `*flag` is set or dbus_timeout_ms has passed.
void iterate_until(GMainContext* context, const bool* flag, GCancellable* cancel_on_timeout) {
    struct Timer {
        GCancellable* cancellable;
        bool expired = false;
    } timer{cancel_on_timeout};
    g_autoptr(GSource) timeout = g_timeout_source_new(dbus_timeout_ms);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Timer*>(data);
            t->expired = true;
            if (t->cancellable != nullptr) g_cancellable_cancel(t->cancellable);
            return G_SOURCE_REMOVE;
        },
        &timer, nullptr);
    g_source_attach(timeout, context);
    // Bounded by the timeout source above. With a cancellable the loop waits for the cancelled work to
    // report back too, which a cancelled attempt does at once.
    while (!*flag && (cancel_on_timeout != nullptr || !timer.expired))
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
}

}  // namespace

std::string system_bus_address() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

[[nodiscard]] Result<std::string> session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
    }
    return fail("no session bus (DBUS_SESSION_BUS_ADDRESS is unset)");
}

[[nodiscard]] Result<GDBusConnection*> connect_bounded(const std::string& address) {
    struct Pending {
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
        bool done = false;
    } pending;
    g_autoptr(GMainContext) context = g_main_context_new();
    g_main_context_push_thread_default(context);
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(), bus_client_flags, nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
            p->done = true;
        },
        &pending);
    iterate_until(context, &pending.done, cancellable);
    g_main_context_pop_thread_default(context);
    g_autoptr(GError) error = pending.error;
    if (pending.connection == nullptr) {
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return fail("connecting to " + address + " timed out");
        return glib_fail(error, "cannot connect to " + address);
    }
    g_object_set_data_full(G_OBJECT(pending.connection), context_key, g_main_context_ref(context),
                           reinterpret_cast<GDestroyNotify>(g_main_context_unref));
    return pending.connection;
}

void close_connection(GDBusConnection* connection) {
    // A connection announces its end ("closed") from an idle source on the context it was made on, and
    // that source holds a reference to the connection, which holds the context: nothing else runs that
    // context, so unless it runs here the three (and the context's wakeup descriptor) are never freed.
    auto* context = static_cast<GMainContext*>(g_object_get_data(G_OBJECT(connection), context_key));
    bool announced = false;
    gulong handler = g_signal_connect(connection, "closed",
                                      G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                                          *static_cast<bool*>(data) = true;
                                      }),
                                      &announced);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    if (context != nullptr) iterate_until(context, &announced, nullptr);
    g_signal_handler_disconnect(connection, handler);
    g_object_unref(connection);
}

}  // namespace quelt::detail
