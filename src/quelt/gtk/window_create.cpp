// Making a window with its one web view from a WindowConfig, and the window's own events.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "components/page_native.hpp"
#include "gtk/file_dialog_native.hpp"
#include "gtk/native_app.hpp"
#include "ipc/page_api_script.hpp"

namespace quelt::detail {

namespace {

void deliver_window_event(const std::shared_ptr<AppCore>& core, const std::string& label,
                          const WindowEvent& event) {
    if (!core->window_event_handler) return;
    try {
        core->window_event_handler(Window(core, label), event);
    } catch (...) {
        // The handler reports nothing; a throw must not leave the window half closed.
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    auto core = window->core.lock();
    if (!core) return FALSE;
    bool prevented = false;
    deliver_window_event(core, window->label, WindowEvent(WindowEvent::Kind::CloseRequested, &prevented));
    return prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    auto core = window->core.lock();
    if (!core) return;
    std::string label = window->label;
    auto& windows = core->native->windows;
    auto it = windows.find(label);
    if (it == windows.end() || it->second.get() != window) return;
    std::unique_ptr<NativeWindow> gone = std::move(it->second);
    windows.erase(it);
    {
        std::lock_guard lock(core->labels_mutex);
        std::erase(core->labels, label);
    }
    close_file_dialog(*gone);
    core->events.page_clear(label);
    forget_paint_waits(core, *gone);
    release_page_resources(core, label);
    deliver_window_event(core, label, WindowEvent(WindowEvent::Kind::Destroyed));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    auto core = window->core.lock();
    if (!core) return;
    // A new document starts without listeners; the old one's registrations would only leak.
    // Its resources too, and the file chooser it opened: they belonged to the page that is leaving.
    if (load_event == WEBKIT_LOAD_COMMITTED) {
        close_file_dialog(*window);
        core->events.page_clear(window->label);
        release_page_resources(core, window->label);
    }
    note_load_event(core, *window, load_event);
    if (!window->on_page_load) return;
    if (load_event != WEBKIT_LOAD_STARTED && load_event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    PageLoadEvent event{
        load_event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Kind::Started : PageLoadEvent::Kind::Finished,
        uri ? uri : ""};
    try {
        window->on_page_load(Window(core, window->label), event);
    } catch (...) {
        // Page-load handlers report nothing.
    }
}

// A window made hidden still shows its declared state to the desktop: the toolkit writes _NET_WM_STATE
// only when it maps a window, so the initial state (which the window manager reads at map time, and
// which the toolkit rewrites with the same atoms then) is written here for the unmapped window.
void write_initial_state(GdkWindow* gdk, const WindowConfig& config) {
    assert_main_thread();
    std::vector<GdkAtom> atoms;
    if (config.always_on_top) atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
    if (config.always_on_bottom && !config.always_on_top)
        atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_BELOW"));
    if (config.visible_on_all_workspaces)
        atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_STICKY"));
    if (config.skip_taskbar) {
        atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_SKIP_TASKBAR"));
        atoms.push_back(gdk_atom_intern_static_string("_NET_WM_STATE_SKIP_PAGER"));
    }
    if (config.visible_on_all_workspaces) {
        const gulong every_desktop = 0xFFFFFFFF;  // format-32 data travels as longs
        gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_DESKTOP"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(&every_desktop), 1);
    }
    if (atoms.empty()) return;
    gdk_property_change(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"), GDK_SELECTION_TYPE_ATOM, 32,
                        GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(atoms.data()),
                        static_cast<gint>(atoms.size()));
}

// Maximise and minimise buttons are window-manager functions; they can be set once the window exists.
void on_realize(GtkWidget* widget, gpointer data) {
    assert_main_thread();
    auto* window = static_cast<NativeWindow*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && !window->config.visible) write_initial_state(gdk, window->config);
    if (!gdk || (window->config.maximizable && window->config.minimizable)) return;
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (window->config.resizable) functions |= GDK_FUNC_RESIZE;
    if (window->config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (window->config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (!window->config.closable) functions &= ~GDK_FUNC_CLOSE;
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
    auto* window = static_cast<NativeWindow*>(data);
    if (auto core = window->core.lock()) note_draw(core, *window);
    return FALSE;
}

gboolean draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

void apply_size_hints(GtkWindow* gtk_window, const WindowConfig& config) {
    assert_main_thread();
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
}

void apply_icon(GtkWindow* gtk_window, const std::optional<RgbaImage>& icon) {
    assert_main_thread();
    if (!icon || !icon->pixels || icon->width == 0 || icon->height == 0) return;
    // The pixels are a constant of the program: referenced, not copied.
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(
        icon->pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr);
    gtk_window_set_icon(gtk_window, pixbuf);
}

// Without a DRM render node there is no GPU: WebKit's compositor would run on a software GL rasteriser that
// spreads every animation frame over all cores.
bool has_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// The app's own pages (a loading screen that may stay up for as long as the backend takes) then move their
// CSS animations in three steps a keyframe interval instead of at the display's rate: their bytes stay as
// they are, only the frames in between are not drawn. Each step wakes the web view's display link, which
// then ticks at the display's rate for about a third of a second whether anything changes or not; those
// ticks cost more than the repaints, so six steps cost nearly twice as much as three for little smoothness.
constexpr const char* kSteppedAnimations =
    "*, *::before, *::after { animation-timing-function: steps(3, jump-none) !important; }";

// Painting without compositing and the stepped animations of the app's pages, for a machine without a GPU.
void spare_software_rendering(WebKitSettings* settings, WebKitUserContentManager* content) {
    assert_main_thread();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const std::string app_pages = std::string(kAppScheme) + "://*/*";
    const char* allow[] = {app_pages.c_str(), nullptr};
    g_autoptr(WebKitUserStyleSheet) sheet =
        webkit_user_style_sheet_new(kSteppedAnimations, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
}

}  // namespace

void make_web_view(const std::shared_ptr<AppCore>& core, NativeWindow& window, bool share_process) {
    assert_main_thread();
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    std::string api = page_api_script(window.config.label);
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The settings are whole before the view is made: a view that shares another's web process and then
    // changes how it is composited ends that process, and every page in it.
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, window.config.devtools.value_or(false));
    // A page restored from the page cache keeps a call function whose document the shell has already
    // forgotten (its listeners were cleared when the next page committed); going back loads it anew.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (!has_render_node()) spare_software_rendering(settings, content);
    WebKitWebView* related = nullptr;
    if (share_process && window.config.share_web_process_with)
        if (NativeWindow* other = find_native_window(*core, *window.config.share_web_process_with);
            other && !other->config.share_web_process_with)
            related = other->webview;
    // A related view takes the other's web context (the same one every view has); its content manager
    // and settings stay its own, so that neither window's label nor changes reach the other.
    auto* view =
        related
            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                           "user-content-manager", content, "settings", settings, nullptr))
            : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->native->web_context,
                                           "user-content-manager", content, "settings", settings, nullptr));
    window.webview = view;
    if (window.config.webview_transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    if (!window.config.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(window.config.width),
                                    static_cast<int>(window.config.height));
    gtk_box_pack_end(window.layout, GTK_WIDGET(view), TRUE, TRUE, 0);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &window);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), &window);
    gtk_widget_show(GTK_WIDGET(view));
}

NativeWindow* find_made_window(AppCore& core, const std::string& label) {
    if (!core.native) return nullptr;
    auto it = core.native->windows.find(label);
    return it == core.native->windows.end() ? nullptr : it->second.get();
}

NativeWindow* find_native_window(AppCore& core, const std::string& label) {
    if (NativeWindow* made = find_made_window(core, label)) return made;
    if (!core.native || !is_reserved(core, label)) return nullptr;
    auto owner = core.native->core.lock();
    return owner ? make_reserved_window(owner, label) : nullptr;
}

[[nodiscard]] Result<Window> create_native_window(const std::shared_ptr<AppCore>& core, WindowConfig config,
                                                  PageLoadHandler on_page_load, WindowMadeHandler on_made,
                                                  bool reserved) {
    assert_main_thread();
    if (config.label.empty()) return fail("a window needs a label");
    if (find_made_window(*core, config.label) || is_reserved(*core, config.label))
        return fail("a window with label " + config.label + " already exists");
    if (reserves_window(*core, config)) {
        std::string label = config.label;
        reserve_window(core, std::move(config), std::move(on_page_load), std::move(on_made));
        return Window(core, std::move(label));
    }

    auto owned = std::make_unique<NativeWindow>();
    NativeWindow* window = owned.get();
    window->core = core;
    window->label = config.label;
    window->config = config;
    window->on_page_load = std::move(on_page_load);
    window->held_from_reservation = reserved;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(widget);
    window->window = gtk_window;
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_keep_below(gtk_window, config.always_on_bottom && !config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_accept_focus(gtk_window, config.focusable);
    gtk_window_set_focus_on_map(gtk_window, config.focused && config.focusable);
    if (config.visible_on_all_workspaces) gtk_window_stick(gtk_window);
    if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (config.x && config.y)
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    apply_size_hints(gtk_window, config);
    apply_icon(gtk_window, core->context.default_window_icon);
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
        g_signal_connect(widget, "draw", G_CALLBACK(draw_clear), nullptr);
    }

    // In a box from the start, so that a page's menu bar can come and go above the web view without moving
    // it.
    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    window->layout = GTK_BOX(layout);
    gtk_container_add(GTK_CONTAINER(widget), layout);
    gtk_widget_show(layout);
    if (view_waits(*core, config)) {
        // Its place keeps the window's size until the view comes.
        if (!config.resizable)
            gtk_widget_set_size_request(layout, static_cast<int>(config.width),
                                        static_cast<int>(config.height));
    } else {
        make_web_view(core, *window, true);
    }

    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), window);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), window);
    g_signal_connect(widget, "realize", G_CALLBACK(on_realize), window);

    core->native->windows.emplace(config.label, std::move(owned));
    if (!reserved) {
        std::lock_guard lock(core->labels_mutex);
        core->labels.push_back(config.label);  // a reserved window's is listed already
    }

    load_first_page(core, *window, resolve_window_url(config.url));
    if (config.maximized) gtk_window_maximize(gtk_window);
    if (config.fullscreen) gtk_window_fullscreen(gtk_window);
    if (config.visible)
        gtk_widget_show(widget);
    else
        gtk_widget_realize(widget);  // hidden, but present with its size, title and state
    if (config.visible && config.focused && config.focusable && window->webview)
        gtk_widget_grab_focus(GTK_WIDGET(window->webview));
    if (on_made) {
        try {
            on_made(Window(core, config.label));
        } catch (...) {
            // The handler reports nothing; the window is made all the same.
        }
    }
    return Window(core, config.label);
}

void request_close(const std::shared_ptr<AppCore>& core, NativeWindow& window) {
    assert_main_thread();
    bool prevented = false;
    std::string label = window.label;
    GtkWidget* widget = GTK_WIDGET(window.window);
    deliver_window_event(core, label, WindowEvent(WindowEvent::Kind::CloseRequested, &prevented));
    if (prevented) return;
    // The handler may have destroyed it already.
    if (find_native_window(*core, label) == &window) gtk_widget_destroy(widget);
}

}  // namespace quelt::detail

namespace quelt {

Result<Window> AppHandle::create_window(WindowConfig config, PageLoadHandler on_page_load,
                                        WindowMadeHandler on_made) const {
    auto core = core_;
    Result<Window> made = fail(detail::kLoopGone);
    auto ran = core_->main.invoke([&] {
        made = detail::create_native_window(core, std::move(config), std::move(on_page_load),
                                            std::move(on_made));
    });
    if (!ran) return std::unexpected(ran.error());
    return made;
}

}  // namespace quelt
