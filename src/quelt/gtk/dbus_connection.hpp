#pragma once
// Reaching a D-Bus bus that already runs, with every step bounded; never autolaunches a bus. Any thread:
// connections are made on a private main context, never on the toolkit's loop.
#include <gio/gio.h>

#include <string>

#include "gtk/glib_error.hpp"
#include "quelt/error.hpp"

namespace quelt::detail {

// The bound of every connection attempt and call.
inline constexpr int dbus_timeout_ms = 5000;

// $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket.
std::string system_bus_address();

// $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket exists; otherwise an error. Asking
// GIO for "the session bus" instead could autolaunch a daemon that outlives us.
[[nodiscard]] Result<std::string> session_bus_address();

// Connects and says hello to the bus at `address`, giving up after dbus_timeout_ms. The connection lives on a
// private main context of its own, which only close_connection releases: end every connection with it.
[[nodiscard]] Result<GDBusConnection*> connect_bounded(const std::string& address);

// Flushes what we sent, closes, lets the connection announce its end on its private context (bounded by
// dbus_timeout_ms; all local socket work) and unrefs, which frees that context and its descriptors too. Any
// thread, but not while another runs close_connection on the same connection.
void close_connection(GDBusConnection* connection);

}  // namespace quelt::detail
