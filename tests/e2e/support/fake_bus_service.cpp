/*
 * Runs the shared body of the fake D-Bus services: serve joins the bus at the given address,
 * exports the first interface of the XML, requests the well-known name, says "ready" and then runs
 * a GLib main loop. Method calls go to the service's on_call on that loop. Standard input is
 * watched on the same loop, split into lines for the optional on_line hook, and its end stops the
 * loop so that serve returns 0. quoted and say produce the one-line JSON output the fakes write.
 */
#include "fake_bus_service.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>

namespace corvel::test {
namespace {

// State of the stdin watch, living on serve's stack for the whole loop; pending holds the bytes
// after the last newline.
struct StdinReader {
    GMainLoop* loop;
    GDBusConnection* connection;
    const Service* service;
    std::string pending;
};

gboolean on_stdin(gint fd, GIOCondition, gpointer data) {
    auto* reader = static_cast<StdinReader*>(data);
    char buffer[4096];
    // Without on_line, stdin is never read: the first wakeup, data or hang-up, ends the loop. With
    // on_line, only end of file or a read error does.
    const ssize_t got = reader->service->on_line ? ::read(fd, buffer, sizeof buffer) : 0;
    if (got <= 0) {
        g_main_loop_quit(reader->loop);
        return G_SOURCE_REMOVE;
    }
    reader->pending.append(buffer, static_cast<std::size_t>(got));
    // E.g. reading "a\nb" calls on_line with "a" and keeps "b" pending.
    for (std::size_t end; (end = reader->pending.find('\n')) != std::string::npos;) {
        const std::string line = reader->pending.substr(0, end);
        reader->pending.erase(0, end + 1);
        reader->service->on_line(reader->connection, line);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(1, text.data(), text.size());
}

int serve(const Service& service) {
    GError* error = nullptr;
    // These flags make the client authenticate and say Hello, so the connection gets a unique name
    // on the bus.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        service.address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "cannot connect: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(service.xml, &error);
    GDBusInterfaceVTable vtable{service.on_call, nullptr, nullptr, {}};
    // Only interfaces[0] is exported; a registration id of 0 means failure.
    if (node == nullptr ||
        g_dbus_connection_register_object(connection, service.object_path, node->interfaces[0], &vtable,
                                          nullptr, nullptr, &error) == 0) {
        std::fprintf(stderr, "cannot register: %s\n", error->message);
        return 1;
    }
    // Flag 4 is the D-Bus DO_NOT_QUEUE flag; the call is bounded to 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", service.name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "cannot own the name: %s\n", error->message);
        return 1;
    }
    g_variant_unref(reply);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    StdinReader reader{loop, connection, &service, {}};
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, &reader);
    // "ready" follows the name request, so a test that waits for it can call the name at once.
    say("ready");
    g_main_loop_run(loop);
    return 0;
}

}  // namespace corvel::test
