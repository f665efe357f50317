// Bounded connections to a running D-Bus bus, shared by the idle-sleep assertion and the notifications.
#include "gtk/dbus_connection.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace quelt::detail {

namespace {

constexpr GDBusConnectionFlags bus_client_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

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
    g_autoptr(GSource) timeout = g_timeout_source_new(dbus_timeout_ms);
    g_source_set_callback(
        timeout,
        [](gpointer data) -> gboolean {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return G_SOURCE_REMOVE;
        },
        cancellable, nullptr);
    g_source_attach(timeout, context);
    // Bounded: the timeout source cancels the attempt, and a cancelled attempt completes at once.
    while (!pending.done) g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_main_context_pop_thread_default(context);
    g_autoptr(GError) error = pending.error;
    if (pending.connection == nullptr) {
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return fail("connecting to " + address + " timed out");
        return glib_fail(error, "cannot connect to " + address);
    }
    return pending.connection;
}

void close_connection(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace quelt::detail
