// The floor: a bare GTK window with one web view, with the web settings the shell gives its views (no
// compositing and stepped animations without a GPU, no page cache), loading the same page from a custom
// scheme.
//   bare_startup [--stay] [--url URL] [--page FILE] [--overlay URL]... [--url-from-stdin]
// --stay         the window stays after the load (for benchmarks that watch the screen or measure it idle)
// --url          loads URL instead of the bench page
// --page         serves the bytes of FILE as the bench page (e.g. the shell's own loading page)
// --overlay      adds a hidden, transparent window loading URL, as the shell's overlays are; the second and
//                later ones share the first one's web process
// --url-from-stdin  then loads each line read from standard input in the main window
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "startup_page.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer page_data) {
    const auto* page = static_cast<const std::string*>(page_data);
    GInputStream* stream = g_memory_input_stream_new_from_data(page->data(), page->size(), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, page->size());
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer stay) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("LOADED\n");
    std::fflush(stdout);
    if (!stay) gtk_main_quit();
}

bool has_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// The settings the shell gives every view of its own, whole before the view is made (as the shell's are: a
// view sharing another's web process must not change how it is composited afterwards).
WebKitSettings* shell_settings(WebKitUserContentManager* content) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    if (has_render_node()) return settings;
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const char* allow[] = {"bench://*/*", nullptr};
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        "*, *::before, *::after { animation-timing-function: steps(3, jump-none) !important; }",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    return settings;
}

// A view of its own web process, or (with `related`) one in the web process of `related`.
WebKitWebView* make_view(WebKitWebContext* context, WebKitWebView* related = nullptr) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = shell_settings(content);
    auto* view = WEBKIT_WEB_VIEW(
        related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                               "settings", settings, nullptr)
                : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                               "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    return view;
}

// The overlays as the shell has them: hidden, transparent, the second in the first one's web process.
WebKitWebView* add_overlay(WebKitWebContext* context, const char* url, WebKitWebView* first) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), first ? 380 : 128, first ? 260 : 150);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    WebKitWebView* view = make_view(context, first);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, url);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(window);
    return view;
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer view) {
    gchar* line = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    g_strstrip(line);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), line);
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    bool stay = false, from_stdin = false;
    std::string url = "bench://localhost/index.html";
    std::string page = kStartupPage;
    std::vector<const char*> overlays;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stay") == 0) {
            stay = true;
        } else if (std::strcmp(argv[i], "--url-from-stdin") == 0) {
            from_stdin = stay = true;
        } else if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc) {
            url = argv[++i];
        } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
            std::ifstream file(argv[++i], std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "bare_startup: cannot read %s\n", argv[i]);
                return 2;
            }
            page.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else if (std::strcmp(argv[i], "--overlay") == 0 && i + 1 < argc) {
            overlays.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "bare_startup: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bench", serve, &page, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    WebKitWebView* view = make_view(context);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), stay ? view : nullptr);
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    WebKitWebView* first_overlay = nullptr;
    for (const char* overlay : overlays) {
        WebKitWebView* made = add_overlay(context, overlay, first_overlay);
        if (!first_overlay) first_overlay = made;
    }
    if (from_stdin) {
        GIOChannel* channel = g_io_channel_unix_new(0);
        g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, view);
    }
    gtk_main();
    return 0;
}
