// A stand-in notification service on a private bus, for the notification commands' tests.
//   fake_notifications ADDRESS
// Owns org.freedesktop.Notifications; answers GetServerInformation, GetCapabilities, Notify (ids from 1) and
// CloseNotification. Prints "ready" once it owns its name, then one JSON line per Notify:
//   {"app": ..., "replaces": n, "icon": ..., "title": ..., "body": ..., "actions": n, "hints": [keys],
//    "image": [width, height, rowstride, has_alpha, bits, channels, bytes], "timeout": n,
//    "buttons": [action key, label, ...], "id": the id it answered}
// and one per CloseNotification, {"closed": id}, after which it sends NotificationClosed (reason 3). The test
// plays the user on standard input: "invoke <id> <action key>" sends ActionInvoked, "dismiss <id>" sends
// NotificationClosed (reason 2). Ends when its standard input closes.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "fake_bus_service.hpp"

namespace {

using corvel::test::quoted;
using corvel::test::say;

const char* xml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal></interface></node>)";

guint32 next_id = 1;

std::string describe_notify(GVariant* parameters, guint32 id) {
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
    std::string buttons = "[";
    for (gsize i = 0; i < g_variant_n_children(actions); ++i) {
        if (i > 0) buttons += ",";
        const gchar* text = nullptr;
        g_variant_get_child(actions, i, "&s", &text);
        buttons += quoted(text);
    }
    buttons += "]";
    std::string line =
        std::string("{\"app\":") + quoted(app) + ",\"replaces\":" + std::to_string(replaces) +
        ",\"icon\":" + quoted(icon) + ",\"title\":" + quoted(title) + ",\"body\":" + quoted(body) +
        ",\"actions\":" + std::to_string(g_variant_n_children(actions)) + ",\"hints\":" + keys +
        ",\"image\":" + image + ",\"timeout\":" + std::to_string(timeout) + ",\"buttons\":" + buttons +
        ",\"id\":" + std::to_string(id) + "}";
    g_variant_unref(actions);
    g_variant_unref(hints);
    return line;
}

void emit(GDBusConnection* connection, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
}

// What the user does on the desktop, told by the test.
void on_line(GDBusConnection* connection, const std::string& line) {
    std::istringstream words(line);
    std::string verb, action;
    guint32 id = 0;
    words >> verb >> id >> action;
    if (verb == "invoke")
        emit(connection, "ActionInvoked", g_variant_new("(us)", id, action.c_str()));
    else if (verb == "dismiss")
        emit(connection, "NotificationClosed", g_variant_new("(uu)", id, 2u));
}

void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (std::strcmp(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (std::strcmp(method, "GetCapabilities") == 0) {
        const gchar* caps[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (std::strcmp(method, "Notify") == 0) {
        guint32 replaces = 0;
        g_variant_get_child(parameters, 1, "u", &replaces);
        const guint32 id = replaces != 0 ? replaces : next_id++;
        say(describe_notify(parameters, id));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (std::strcmp(method, "CloseNotification") == 0) {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        say("{\"closed\":" + std::to_string(id) + "}");
        g_dbus_method_invocation_return_value(invocation, nullptr);
        emit(connection, "NotificationClosed", g_variant_new("(uu)", id, 3u));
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
    return corvel::test::serve(
        {argv[1], xml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", on_call, on_line});
}
