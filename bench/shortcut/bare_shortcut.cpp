// The floor of an X11 global shortcut: a bare GTK window whose process grabs one key combination on the root
// window and, in a native GDK event filter, writes "pressed" or "released" as one line to a TCP connection
// the moment the event arrives. Prints "ready" once the grab is in place.
// usage: bare_shortcut <port on 127.0.0.1> <keysym name> <X modifier mask>
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_socket = -1;
unsigned g_keycode = 0;

GdkFilterReturn on_event(GdkXEvent* native, GdkEvent*, gpointer) {
    auto* event = static_cast<XEvent*>(native);
    if ((event->type != KeyPress && event->type != KeyRelease) || event->xkey.keycode != g_keycode)
        return GDK_FILTER_CONTINUE;
    const char* line = event->type == KeyPress ? "pressed\n" : "released\n";
    if (write(g_socket, line, std::char_traits<char>::length(line)) < 0) gtk_main_quit();
    return GDK_FILTER_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_shortcut <port> <keysym> <modifier mask>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    g_socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(g_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bare_shortcut: connect");
        return 1;
    }
    int one = 1;
    setsockopt(g_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_widget_show(window);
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
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
