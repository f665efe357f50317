// The idle-sleep assertion over D-Bus: a logind "idle" inhibitor on the system bus (held as a descriptor;
// closing it releases), else the desktop's ScreenSaver inhibition on the session bus (held by cookie on a
// connection we keep open, because the screen saver drops the inhibitions of a caller that disconnects).
// Every connection and call is bounded by a timeout. Used from the keep-awake thread only.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "quelt/power_assertion.hpp"

namespace quelt {

namespace {

constexpr int dbus_timeout_ms = 5000;
constexpr GDBusConnectionFlags bus_client_flags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

std::string take_error_text(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

std::string system_bus_address() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    return "unix:path=/var/run/dbus/system_bus_socket";
}

// Only a bus that already runs: asking GIO for "the session bus" could autolaunch a daemon that outlives us.
Result<std::string> session_bus_address() {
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

// Connects and says hello to the bus at `address`, giving up after the timeout. The connection is made on a
// private main context, so this works on any thread and never touches the toolkit's main loop.
Result<GDBusConnection*> connect_bounded(const std::string& address) {
    struct Pending {
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
        bool done = false;
    } pending;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(), bus_client_flags, nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            p->connection = g_dbus_connection_new_for_address_finish(result, &p->error);
            p->done = true;
        },
        &pending);
    GSource* timeout = g_timeout_source_new(dbus_timeout_ms);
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
    g_source_unref(timeout);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (pending.connection == nullptr) {
        if (pending.error != nullptr && g_error_matches(pending.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_clear_error(&pending.error);
            return fail("connecting to " + address + " timed out");
        }
        return fail("cannot connect to " + address + ": " + take_error_text(pending.error));
    }
    return pending.connection;
}

void close_connection(GDBusConnection* connection) {
    // Flushes what we sent and closes; both are local socket operations.
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

Result<int> logind_inhibit(const std::string& who, const std::string& why) {
    auto connection = connect_bounded(system_bus_address());
    if (!connection) return std::unexpected(connection.error());
    GError* error = nullptr;
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        *connection, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit", g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &fds, nullptr, &error);
    close_connection(*connection);
    if (reply == nullptr) return fail(take_error_text(error));
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds != nullptr) g_object_unref(fds);
    if (fd < 0) return fail("the inhibitor reply carried no descriptor: " + take_error_text(error));
    return fd;
}

struct ScreenSaverHold {
    GDBusConnection* connection;
    guint32 cookie;
};

Result<ScreenSaverHold> screensaver_inhibit(const std::string& who, const std::string& why) {
    auto address = session_bus_address();
    if (!address) return std::unexpected(address.error());
    auto connection = connect_bounded(*address);
    if (!connection) return std::unexpected(connection.error());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        *connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "Inhibit", g_variant_new("(ss)", who.c_str(), why.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &error);
    if (reply == nullptr) {
        close_connection(*connection);
        return fail(take_error_text(error));
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return ScreenSaverHold{*connection, cookie};
}

class DbusIdleSleepAssertion : public PowerAssertion {
public:
    DbusIdleSleepAssertion(std::string who, std::string name)
        : who_(std::move(who)), name_(std::move(name)) {}
    ~DbusIdleSleepAssertion() override { release(); }

    Result<void> hold() override {
        if (logind_fd_ >= 0 || screensaver_) return {};
        if (!g_utf8_validate(who_.c_str(), -1, nullptr) || !g_utf8_validate(name_.c_str(), -1, nullptr)) {
            return fail("the assertion's names must be UTF-8");
        }
        auto logind = logind_inhibit(who_, name_);
        if (logind) {
            logind_fd_ = *logind;
            return {};
        }
        auto screensaver = screensaver_inhibit(who_, name_);
        if (screensaver) {
            screensaver_ = *screensaver;
            return {};
        }
        return fail("logind: " + logind.error().message + "; screensaver: " + screensaver.error().message);
    }

    void release() override {
        if (logind_fd_ >= 0) {
            ::close(logind_fd_);
            logind_fd_ = -1;
        }
        if (screensaver_) {
            GVariant* reply = g_dbus_connection_call_sync(
                screensaver_->connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", screensaver_->cookie),
                nullptr, G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, nullptr);
            if (reply != nullptr) g_variant_unref(reply);
            // Closing our connection ends the inhibition even when UnInhibit failed.
            close_connection(screensaver_->connection);
            screensaver_.reset();
        }
    }

private:
    std::string who_, name_;
    int logind_fd_ = -1;
    std::optional<ScreenSaverHold> screensaver_;
};

}  // namespace

std::unique_ptr<PowerAssertion> make_idle_sleep_assertion(std::string who, std::string name) {
    return std::make_unique<DbusIdleSleepAssertion>(std::move(who), std::move(name));
}

}  // namespace quelt
