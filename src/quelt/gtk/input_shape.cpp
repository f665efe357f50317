// Letting the pointer through a window: an empty X input shape (the Shape extension's ShapeInput kind)
// sends clicks and hovering to whatever lies below; no shape at all takes them again.
#include "gtk/native_app.hpp"

namespace quelt::detail {

void apply_ignore_cursor_events(NativeWindow& window, bool ignore) {
    assert_main_thread();
    // Given to the widget rather than to its GdkWindow: GTK keeps the region and lays it on the native
    // window again whenever that is made anew, and an empty region stays empty whatever the window's size.
    cairo_region_t* region = ignore ? cairo_region_create() : nullptr;
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), region);
    if (region != nullptr) cairo_region_destroy(region);
}

}  // namespace quelt::detail
