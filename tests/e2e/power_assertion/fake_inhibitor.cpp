// A stand-in inhibitor service on a private bus, for the power-assertion tests.
//   fake_inhibitor ADDRESS logind|screensaver|silent
// logind: owns org.freedesktop.login1 and answers Manager.Inhibit with the write end of a pipe, printing
//   "released" once every copy of that end is closed. screensaver: owns org.freedesktop.ScreenSaver and
//   answers Inhibit with cookie 42 and UnInhibit. silent: owns org.freedesktop.login1 and never answers.
// Prints "ready" once it owns its name, and one line per call. Ends when its standard input closes.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake_bus_service.hpp"

namespace {

using corvel::test::say;

const char* logind_xml = R"(<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="h" direction="out"/></method></interface></node>)";
const char* screensaver_xml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method></interface></node>)";

std::string mode;

gboolean on_released(gint fd, GIOCondition, gpointer) {
    char buffer[64];
    if (::read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
    say("released");
    ::close(fd);
    return G_SOURCE_REMOVE;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (mode == "silent") {
        say("ignored " + std::string(method));
        g_object_ref(invocation);  // never answered
        return;
    }
    if (mode == "logind" && std::strcmp(method, "Inhibit") == 0) {
        const gchar *what, *who, *why, *how;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &how);
        say(std::string("inhibit ") + what + "|" + who + "|" + why + "|" + how);
        int ends[2];
        if (::pipe(ends) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Error", "pipe failed");
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
        g_object_unref(fds);  // the only copy left is the caller's
        g_unix_fd_add(ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_released, nullptr);
        return;
    }
    if (std::strcmp(method, "Inhibit") == 0) {
        const gchar *who, *why;
        g_variant_get(parameters, "(&s&s)", &who, &why);
        say(std::string("inhibit ") + who + "|" + why);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 42u));
        return;
    }
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    say("uninhibit " + std::to_string(cookie));
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS logind|screensaver|silent\n", argv[0]);
        return 2;
    }
    mode = argv[2];
    if (mode == "screensaver")
        return corvel::test::serve({argv[1], screensaver_xml, "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver", on_call});
    return corvel::test::serve(
        {argv[1], logind_xml, "/org/freedesktop/login1", "org.freedesktop.login1", on_call});
}
