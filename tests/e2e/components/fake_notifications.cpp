// A stand-in notification service on a private bus, for the notification commands' tests.
//   fake_notifications ADDRESS
// Owns org.freedesktop.Notifications; answers GetServerInformation, GetCapabilities, Notify (ids from 1) and
// CloseNotification. Prints "ready" once it owns its name, then one JSON line per Notify:
//   {"app": ..., "replaces": n, "icon": ..., "title": ..., "body": ..., "actions": n, "hints": [keys],
//    "image": [width, height, rowstride, has_alpha, bits, channels, bytes], "timeout": n}
// Ends when its standard input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method></interface></node>)";

GMainLoop* loop;
guint32 next_id = 1;

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(1, text.data(), text.size());
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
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

std::string describe_notify(GVariant* parameters) {
    const gchar *app, *icon, *title, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &title, &body, &actions,
                  &hints, &timeout);
    std::string keys = "[", image = "null";
    GVariantIter iter;
    g_variant_iter_init(&iter, hints);
    const gchar* key;
    GVariant* value;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        if (keys.size() > 1) keys += ",";
        keys += quoted(key);
        if (std::strcmp(key, "image-data") == 0 &&
            g_variant_is_of_type(value, G_VARIANT_TYPE("(iiibiiay)"))) {
            gint32 w, h, stride, bits, channels;
            gboolean alpha;
            GVariant* bytes;
            g_variant_get(value, "(iiibii@ay)", &w, &h, &stride, &alpha, &bits, &channels, &bytes);
            image = "[" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(stride) + "," +
                    (alpha ? "true" : "false") + "," + std::to_string(bits) + "," + std::to_string(channels) +
                    "," + std::to_string(g_variant_get_size(bytes)) + "]";
            g_variant_unref(bytes);
        }
        g_variant_unref(value);
    }
    keys += "]";
    std::string line =
        std::string("{\"app\":") + quoted(app) + ",\"replaces\":" + std::to_string(replaces) +
        ",\"icon\":" + quoted(icon) + ",\"title\":" + quoted(title) + ",\"body\":" + quoted(body) +
        ",\"actions\":" + std::to_string(g_variant_n_children(actions)) + ",\"hints\":" + keys +
        ",\"image\":" + image + ",\"timeout\":" + std::to_string(timeout) + "}";
    g_variant_unref(actions);
    g_variant_unref(hints);
    return line;
}

gboolean on_stdin(gint, GIOCondition, gpointer) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (std::strcmp(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (std::strcmp(method, "GetCapabilities") == 0) {
        const gchar* caps[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (std::strcmp(method, "Notify") == 0) {
        say(describe_notify(parameters));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next_id++));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        argv[1],
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "cannot connect: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
    GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    if (node == nullptr ||
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                          &vtable, nullptr, nullptr, &error) == 0) {
        std::fprintf(stderr, "cannot register: %s\n", error->message);
        return 1;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "cannot own the name: %s\n", error->message);
        return 1;
    }
    g_variant_unref(reply);
    loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
    say("ready");
    g_main_loop_run(loop);
    return 0;
}
