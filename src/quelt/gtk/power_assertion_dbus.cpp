// The idle-sleep assertion over D-Bus: a logind "idle" inhibitor on the system bus (held as a descriptor;
// closing it releases), else the desktop's ScreenSaver inhibition on the session bus (held by cookie on a
// connection we keep open, because the screen saver drops the inhibitions of a caller that disconnects).
// Every connection and call is bounded by a timeout. Used from the keep-awake thread only.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gtk/dbus_connection.hpp"
#include "quelt/power_assertion.hpp"

namespace quelt {

namespace {

using detail::close_connection;
using detail::connect_bounded;
using detail::dbus_timeout_ms;
using detail::glib_fail;
using detail::session_bus_address;
using detail::system_bus_address;

// Opens a system-bus connection of its own, asks logind for an "idle" inhibitor in "block" mode,
// and returns the descriptor that holds it. The caller owns that descriptor, and closing it ends
// the inhibition.
[[nodiscard]] Result<int> logind_inhibit(const std::string& who, const std::string& why) {
    auto connection = connect_bounded(system_bus_address());
    if (!connection) return std::unexpected(connection.error());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GUnixFDList) fds = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
        *connection, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit", g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &fds, nullptr, &error);
    // The connection is closed whatever the reply was. The inhibitor lives in the descriptor, not
    // the connection, so nothing is lost by closing it here.
    close_connection(*connection);
    if (reply == nullptr) return glib_fail(error);
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    // The "(h)" reply is an index into the attached descriptor list, not a descriptor.
    // g_unix_fd_list_get hands back a duplicate, so the list freed by g_autoptr does not close the
    // one returned.
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fd < 0) return glib_fail(error, "the inhibitor reply carried no descriptor");
    return fd;
}

// What releasing a ScreenSaver inhibition needs. The connection stays open for as long as the hold
// lasts, and the cookie names the inhibition for UnInhibit.
struct ScreenSaverHold {
    GDBusConnection* connection;
    guint32 cookie;
};

// Unlike the logind path, finding the session bus address can fail by itself. On success the
// connection passes into the returned hold. It is closed here only when the call fails.
[[nodiscard]] Result<ScreenSaverHold> screensaver_inhibit(const std::string& who, const std::string& why) {
    auto address = session_bus_address();
    if (!address) return std::unexpected(address.error());
    auto connection = connect_bounded(*address);
    if (!connection) return std::unexpected(connection.error());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        *connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "Inhibit", g_variant_new("(ss)", who.c_str(), why.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, &error);
    if (reply == nullptr) {
        close_connection(*connection);
        return glib_fail(error);
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    return ScreenSaverHold{*connection, cookie};
}

// Holds at most one inhibition: a logind descriptor or a ScreenSaver hold, tried in that order.
// hold and release can each be called again without harm.
class DbusIdleSleepAssertion : public PowerAssertion {
public:
    DbusIdleSleepAssertion(std::string who, std::string name)
        : who_(std::move(who)), name_(std::move(name)) {}
    ~DbusIdleSleepAssertion() override { release(); }

    [[nodiscard]] Result<void> hold() override {
        // A second hold while one is already held succeeds without taking another inhibitor.
        if (logind_fd_ >= 0 || screensaver_) return {};
        // Both names go into D-Bus "s" arguments, which must be valid UTF-8, so they are checked
        // before any call is made.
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
        // When both paths fail, the error carries both reasons, so neither is lost.
        return fail("logind: " + logind.error().message + "; screensaver: " + screensaver.error().message);
    }

    // Safe to call when nothing is held. The destructor calls it too, so a dropped assertion
    // always lets the system sleep again.
    void release() override {
        if (logind_fd_ >= 0) {
            ::close(logind_fd_);
            logind_fd_ = -1;
        }
        if (screensaver_) {
            // The reply is discarded. Whether UnInhibit succeeded or failed, the code goes on to
            // close the connection.
            [[maybe_unused]] g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
                screensaver_->connection, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", screensaver_->cookie),
                nullptr, G_DBUS_CALL_FLAGS_NONE, dbus_timeout_ms, nullptr, nullptr);
            // Closing our connection ends the inhibition even when UnInhibit failed.
            close_connection(screensaver_->connection);
            screensaver_.reset();
        }
    }

private:
    std::string who_, name_;
    // -1 means no logind inhibitor is held.
    int logind_fd_ = -1;
    std::optional<ScreenSaverHold> screensaver_;
};

}  // namespace

std::unique_ptr<PowerAssertion> make_idle_sleep_assertion(std::string who, std::string name) {
    return std::make_unique<DbusIdleSleepAssertion>(std::move(who), std::move(name));
}

}  // namespace quelt
