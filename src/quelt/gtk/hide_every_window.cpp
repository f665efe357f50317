// Taking every window off the screen at once, for an exit that may still take a while.
#include "gtk/native_app.hpp"

namespace quelt {

void AppHandle::hide_every_window() const {
    detail::assert_main_thread();
    // Every toplevel, not only the labelled windows: a dialog over them must go too.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) gtk_widget_hide(GTK_WIDGET(item->data));
    g_list_free(toplevels);
    // The unmap requests sit in the connection's buffer until the loop runs again, which an exit may not do.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace quelt
