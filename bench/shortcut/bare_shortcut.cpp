// The floor of an X11 global shortcut: a bare GTK window with a web view, whose process grabs one key
// combination on the root window and, in a native GDK event filter, hands "pressed" or "released" to the
// page's window.__key the moment the event arrives. The page (read from a file, with an http://127.0.0.1
// base) reports it on as the shell's page does.
// usage: bare_shortcut <page file> <keysym name> <X modifier mask>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

unsigned g_keycode = 0;
WebKitWebView* g_view = nullptr;

GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(native);
    if ((event->type != KeyPress && event->type != KeyRelease) || event->xkey.keycode != g_keycode)
        return GDK_FILTER_CONTINUE;
    const char* script = event->type == KeyPress ? "window.__key('pressed')" : "window.__key('released')";
    webkit_web_view_evaluate_javascript(g_view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return GDK_FILTER_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_shortcut <page file> <keysym> <modifier mask>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    gchar* page = nullptr;
    if (!g_file_get_contents(argv[1], &page, nullptr, nullptr)) {
        std::fprintf(stderr, "bare_shortcut: cannot read %s\n", argv[1]);
        return 1;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    g_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
    webkit_web_view_load_html(g_view, page, "http://127.0.0.1/");
    g_free(page);
    gtk_widget_show_all(window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GdkDisplay* gdk = gdk_display_get_default();
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    g_keycode = XKeysymToKeycode(display, XStringToKeysym(argv[2]));
    unsigned modifiers = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0));
    gdk_x11_display_error_trap_push(gdk);
    XGrabKey(display, static_cast<int>(g_keycode), modifiers, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
    if (int error = gdk_x11_display_error_trap_pop(gdk)) {
        std::fprintf(stderr, "bare_shortcut: grab failed with X error %d\n", error);
        return 1;
    }
    gdk_window_add_filter(gdk_get_default_root_window(), on_event, nullptr);
    gtk_main();
    return 0;
}
