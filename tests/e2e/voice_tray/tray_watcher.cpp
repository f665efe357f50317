// A small StatusNotifierWatcher for the tray tests, on a private bus, that also lets the test look at the
// registered item and click its menu.
//   tray_watcher ADDRESS
// Owns org.kde.StatusNotifierWatcher and prints "ready", then one JSON line per happening:
//   {"event":"registered","service":S,"sender":U}   an item registered itself
//   {"event":"unregistered","service":S}            its name left the bus
// and answers each command line on its standard input with one JSON line:
//   items               {"event":"items","items":[S...]}
//   props [S]           {"event":"props","value":{...every StatusNotifierItem property...}}
//   layout [S]          {"event":"layout","value":[revision,[0,{props},[[id,{props},[...]],...]]]}
//   click N [S]         {"event":"click","ok":true} or {"event":"click","ok":false,"error":...}
//   call METHOD [S]     the item's METHOD (Activate, SecondaryActivate, ContextMenu) at 0,0: as click
// S names the item; without it the one registered last. Byte arrays are written as lower-case hexadecimal
// text. Ends when its standard input closes.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_bus_service.hpp"

namespace {

using corvel::test::quoted;
using corvel::test::say;

// Only the two registration methods, with no properties or signals; host registrations are
// answered but not recorded.
const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
</interface></node>)";

struct Item {
    std::string service;  // the name the item gave, or its sender when it gave a path
    // Watch id from g_bus_watch_name, released when the name vanishes.
    guint watch = 0;
};
// In registration order; back() is the default target of commands.
std::vector<Item> items;

// Converts recursively, and the order of checks matters: "ay" comes before the generic container
// case, so bytes become hex (e.g. 0x01,0xab gives "01ab"), and string-keyed dictionaries become
// objects, not arrays of pairs. Types matched by no check fall back to GVariant text, quoted.
std::string to_json(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        auto* bytes = static_cast<const guint8*>(g_variant_get_fixed_array(value, &size, 1));
        std::string hex;
        char two[3];
        for (gsize i = 0; i < size; ++i) {
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            hex += two;
        }
        return quoted(hex);
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        std::string out = to_json(inner);
        g_variant_unref(inner);
        return out;
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return g_variant_get_boolean(value) ? "true" : "false";
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return std::to_string(g_variant_get_int32(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return std::to_string(g_variant_get_uint32(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return quoted(g_variant_get_string(value, nullptr));
    // a{s*} matches any dictionary with string keys; child 0 of each entry is the key and child 1
    // the value.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("a{s*}"))) {
        std::string out = "{";
        for (gsize i = 0; i < g_variant_n_children(value); ++i) {
            GVariant* entry = g_variant_get_child_value(value, i);
            GVariant* key = g_variant_get_child_value(entry, 0);
            GVariant* item = g_variant_get_child_value(entry, 1);
            if (i) out += ",";
            out += quoted(g_variant_get_string(key, nullptr)) + ":" + to_json(item);
            g_variant_unref(item);
            g_variant_unref(key);
            g_variant_unref(entry);
        }
        return out + "}";
    }
    // Tuples and other arrays become JSON arrays; e.g. (i, a{sv}) gives [1,{...}].
    if (g_variant_is_container(value)) {
        std::string out = "[";
        for (gsize i = 0; i < g_variant_n_children(value); ++i) {
            GVariant* child = g_variant_get_child_value(value, i);
            if (i) out += ",";
            out += to_json(child);
            g_variant_unref(child);
        }
        return out + "]";
    }
    gchar* text = g_variant_print(value, FALSE);
    std::string out = quoted(text);
    g_free(text);
    return out;
}

// GLib also calls this once at the start if the name has no owner, so such an item is dropped
// right after it registers.
void on_vanished(GDBusConnection*, const gchar* name, gpointer) {
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->service == name) {
            // erase invalidates the iterator, so the function returns right after.
            g_bus_unwatch_name(it->watch);
            items.erase(it);
            say("{\"event\":\"unregistered\",\"service\":" + quoted(name) + "}");
            return;
        }
    }
}

void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const gchar* service = nullptr;
    // Both methods take one string, so it is read before the method name is checked; &s borrows it
    // from parameters.
    g_variant_get(parameters, "(&s)", &service);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        // An item that registers an object path is reached by its sender's unique name; later
        // calls always use fixed paths.
        std::string name = service[0] == '/' ? sender : service;
        items.push_back(
            {name, g_bus_watch_name_on_connection(connection, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  nullptr, on_vanished, nullptr, nullptr)});
        say("{\"event\":\"registered\",\"service\":" + quoted(name) + ",\"sender\":" + quoted(sender) + "}");
    }
    // Both methods get an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The words of a command line, and the item named after its first `arguments` arguments (else the one
// registered last).
struct Command {
    std::vector<std::string> words;
    std::string service;
};

// Splits on spaces and skips the empty words left by repeated spaces. E.g. "click 5 :1.9" with
// arguments 1 gives words click, 5, :1.9 and service :1.9; "click 5" takes the last item, or empty
// if there is none.
Command parse(const std::string& line, std::size_t arguments) {
    Command out;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t space = line.find(' ', start);
        const std::size_t end = space == std::string::npos ? line.size() : space;
        if (end > start) out.words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (out.words.size() > arguments + 1)
        out.service = out.words[arguments + 1];
    else if (!items.empty())
        out.service = items.back().service;
    return out;
}

// Synchronous call bounded to 5 s; returns the reply, or null with error_text set. An empty
// service means there is no target.
GVariant* call(GDBusConnection* connection, const std::string& service, const char* path,
               const char* interface, const char* method, GVariant* parameters, std::string& error_text) {
    if (service.empty()) {
        error_text = "no item registered";
        // parameters is floating; sinking and then unreffing frees it when no call takes it.
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, service.c_str(), path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        error_text = error->message;
        g_error_free(error);
    }
    return reply;
}

// Takes ownership of reply. unwrap takes the tuple's first child, so GetAll's (a{sv}) prints as an
// object, not a one-element array.
void answer(const char* event, GVariant* reply, const std::string& error_text, bool unwrap) {
    if (reply == nullptr) {
        say(std::string("{\"event\":\"") + event + "\",\"ok\":false,\"error\":" + quoted(error_text) + "}");
        return;
    }
    // Both branches give a reference, so the single unref of value balances.
    GVariant* value = unwrap ? g_variant_get_child_value(reply, 0) : g_variant_ref(reply);
    say(std::string("{\"event\":\"") + event + "\",\"ok\":true,\"value\":" + to_json(value) + "}");
    g_variant_unref(value);
    g_variant_unref(reply);
}

// Every command line, unknown ones included, is answered with exactly one line.
void on_line(GDBusConnection* connection, const std::string& line) {
    std::string error;
    // A line without spaces is all verb.
    const std::string verb = line.substr(0, line.find(' '));
    if (verb == "items") {
        std::string list = "[";
        // A size over 1 means an entry follows the bracket, so a comma is needed.
        for (const auto& item : items) list += (list.size() > 1 ? "," : "") + quoted(item.service);
        say("{\"event\":\"items\",\"items\":" + list + "]}");
    } else if (verb == "props") {
        answer(
            "props",
            call(connection, parse(line, 0).service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                 "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"), error),
            error, true);
    } else if (verb == "layout") {
        // Parent 0, depth -1 for the whole tree, no property filter; the reply prints as
        // [revision,[...]].
        answer("layout",
               call(connection, parse(line, 0).service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), error),
               error, false);
    } else if (verb == "click" && parse(line, 1).words.size() >= 2) {
        // Parsed again for the id; the guard above already ensured the verb and the id are there.
        const Command command = parse(line, 1);
        const gint32 id = std::stoi(command.words[1]);
        // Sends a dbusmenu "clicked" event with int32 0 as data and timestamp 0.
        answer("click",
               call(connection, command.service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), error),
               error, false);
    } else if (verb == "call" && parse(line, 1).words.size() >= 2) {
        const Command command = parse(line, 1);
        // Any METHOD name is passed through at position 0,0; the item decides whether it exists.
        answer("call",
               call(connection, command.service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                    command.words[1].c_str(), g_variant_new("(ii)", 0, 0), error),
               error, false);
    } else {
        // Also answers click and call lines that lack their argument.
        say("{\"event\":\"unknown\",\"line\":" + quoted(line) + "}");
    }
}

}  // namespace

// Exits with 2 on bad usage, else with serve's 0 or 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tray_watcher ADDRESS\n");
        return 2;
    }
    return corvel::test::serve(
        {argv[1], xml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", on_call, on_line});
}
