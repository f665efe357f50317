// The floor for a page's command round trip: a bare GTK window with one web view, with the shell's web
// settings and the shell's windows (two more, hidden, whose views share a web process of their own, as the
// shell's overlays do: their sources and connections are in the UI process's main loop and IPC thread for
// every call, as the shell's are), on the shell's transport: a web-process extension (floor_extension.cpp)
// sends each call as a user message, and the view answers it at once with the same small object the shell
// answers to "voice_platform". The page reports each of its turns to the runner itself; after the last it
// posts its statistics to a script-message handler, which prints them as one line "RESULT <json>" on standard
// output and ends the program. A call of "plugin:event|emit" is answered with null after its event is sent
// back to the page as the shell sends events: a script run in the view. usage: bare_roundtrip <page.html>
// <extension dir>   (the page's base address is http://127.0.0.1/)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kReportHandler = "report";
constexpr const char* kAnswer =
    R"({"os":"linux","wayland":false,"mascotSupported":true,"shortcutSupported":true})";
constexpr guint kGiveUpSeconds = 300;  // a page that never reports must not hang the benchmark

int g_status = 1;

constexpr const char* kEmitCommand = "plugin:event|emit";

// An emit goes back to the page the way the shell sends events: a script run in the view's top frame that
// hands the event to the page's handlers, sent before the call's own answer.
void deliver_event(WebKitWebView* view, const char* args) {
    gchar* script = g_strconcat(
        "window.__floorDeliver&&window.__floorDeliver([1],(function(a){return{event:a.event,"
        "payload:a.payload};})(",
        args, "));", nullptr);
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_free(script);
}

gboolean on_call(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssssb)"))) return FALSE;
    const char *command = nullptr, *args = nullptr;
    g_variant_get(params, "(&s&s&s&sb)", nullptr, &command, &args, nullptr, nullptr);
    const bool emit = g_strcmp0(command, kEmitCommand) == 0;
    if (emit) deliver_event(view, args);
    webkit_user_message_send_reply(
        message,
        webkit_user_message_new("floor:reply", g_variant_new("(bs)", TRUE, emit ? "null" : kAnswer)));
    return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::printf("RESULT %s\n", text ? text : "null");
    std::fflush(stdout);
    g_free(text);
    g_status = 0;
    gtk_main_quit();
}

// The shell's two overlay windows: hidden, transparent, undecorated, their views sharing one web process of
// their own, made once the main view has finished its first load, as the shell makes them.
WebKitWebView* overlay_view(WebKitWebContext* context, WebKitWebView* related) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 400);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                          "user-content-manager", content, "settings", settings, nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", "http://127.0.0.1/");
    return WEBKIT_WEB_VIEW(view);
}

void on_main_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_main_loaded), nullptr);
    WebKitWebView* first = overlay_view(webkit_web_view_get_context(view), nullptr);
    overlay_view(nullptr, first);
}

gboolean give_up(gpointer) {
    std::fprintf(stderr, "bare_roundtrip: no report within %u s\n", kGiveUpSeconds);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <page.html> <extension dir>\n", argv[0]);
        return 2;
    }
    char* page = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(argv[1], &page, nullptr, &error)) {
        std::fprintf(stderr, "bare_roundtrip: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare_roundtrip: cannot open the display\n");
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_web_extensions_directory(context, argv[2]);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, kReportHandler);
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    // The shell's settings: no page cache, and no compositing on a machine without a GPU, as here.
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_call), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_main_loaded), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "http://127.0.0.1/");
    gtk_widget_show_all(window);
    g_timeout_add_seconds(kGiveUpSeconds, give_up, nullptr);
    gtk_main();

    g_free(page);
    g_object_unref(content);
    g_object_unref(context);
    return g_status;
}
