#pragma once
// The notification component's one connection to org.freedesktop.Notifications on the session bus: made when
// first needed, with one subscription to the server's ActionInvoked and NotificationClosed signals for every
// notification, and closed at exit. Calls go on the same connection as the subscription, so the bus has the
// subscription before any of our notifications exists.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/notification_args.hpp"
#include "gtk/glib_handles.hpp"
#include "quelt/error.hpp"
#include "quelt/rgba_image.hpp"

namespace quelt::detail {

// What Notify carries.
struct BusNotice {
    std::string app_name;
    std::uint32_t replaces = 0;
    std::string icon;
    std::string title;
    std::string body;
    std::vector<NoticeAction> actions;
    std::optional<RgbaImage> image;  // sent as "image-data" when there is no icon
};

// The server's signals. They run on the main thread: the subscription is made on a worker, which has no
// context of its own, so GDBus delivers on the global default context the toolkit's loop runs.
struct NotificationSignals {
    std::function<void(std::uint32_t server_id, const std::string& action)> action_invoked;
    std::function<void(std::uint32_t server_id)> closed;
};

class NotificationBus {
public:
    explicit NotificationBus(NotificationSignals signals);
    ~NotificationBus();
    NotificationBus(const NotificationBus&) = delete;
    NotificationBus& operator=(const NotificationBus&) = delete;

    // Workers only: each may connect first, and each step is bounded by dbus_timeout_ms.
    [[nodiscard]] Result<void> server_answers();
    [[nodiscard]] Result<std::uint32_t> notify(const BusNotice& notice);
    [[nodiscard]] Result<void> close_notification(std::uint32_t server_id);

    // Ends the subscription and the connection (bounded), for good: later calls fail at once rather than
    // connect again while the application exits. Any thread.
    void close();

private:
    // A reference to the open connection, made (and subscribed) when there is none or it has closed.
    [[nodiscard]] Result<GObjectPtr<GDBusConnection>> connection();

    NotificationSignals signals_;
    // Guards the two below; held while connecting (bounded, and never waiting for the main thread, which
    // takes it only at exit).
    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
    bool ended_ = false;
};

}  // namespace quelt::detail
